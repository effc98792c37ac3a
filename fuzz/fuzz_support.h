// SPDX-License-Identifier: GPL-3.0-or-later
// What the fuzz targets share: a per-process temporary folder, file bytes, the quiet log and a
// property check that stops the run with a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel.h"

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

// A folder of this process under $TMPDIR, created on first use and removed at exit.
const std::string& TempFolder();

// The log is turned on, so its formatting runs over fuzzed text, but it goes to /dev/null.
void QuietLog();

bool WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size);
// The file's bytes; false when it cannot be read.
bool ReadBytes(const std::string& path, Bytes* bytes);
std::u16string Wide(const std::string& utf8);

// A broken property: the message goes to standard error and the run stops as a crash.
[[noreturn]] void Broken(const char* property, const char* file, int line);

} // namespace fuzz

#define FUZZ_CHECK(condition)                                   \
    do {                                                        \
        if (!(condition))                                       \
            ::fuzz::Broken(#condition, __FILE__, __LINE__);     \
    } while (0)
