// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-8 and UTF-16 for test code, through the platform's own conversions; text that does not
// convert comes back as a marker, so that a comparison with it fails visibly.
#pragma once

#include <string>
#include <string_view>

namespace support {

std::u16string Wide(std::string_view utf8);
std::string Narrow(std::u16string_view utf16);

}  // namespace support
