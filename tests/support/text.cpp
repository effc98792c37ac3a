// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/text.h"

#include <vector>

#include "platform/extensions.h"
#include "platform/kernel.h"

namespace support {

// Copies each view first, because the platform conversions take terminated strings, and sizes the
// buffers for the longest result.
std::u16string Wide(std::string_view utf8)
{
    const std::string terminated(utf8);
    // One UTF-8 byte gives at most one UTF-16 unit.
    std::vector<WCHAR> buffer(terminated.size() + 1);
    return platform::Utf8ToWide(terminated.c_str(), buffer.data(), buffer.size()) ? buffer.data() : u"(not UTF-8)";
}

std::string Narrow(std::u16string_view utf16)
{
    const std::u16string terminated(utf16);
    // One unit gives at most three bytes; a surrogate pair gives four for two.
    std::vector<char> buffer(terminated.size() * 3 + 1);
    return platform::WideToUtf8(terminated.c_str(), buffer.data(), buffer.size()) ? buffer.data() : "(not UTF-16)";
}

}  // namespace support
