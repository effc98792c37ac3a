// SPDX-License-Identifier: GPL-3.0-or-later
// The registry store as text: a reader over bytes (it skips what it does not understand, says so,
// and never fails) and the writer of the file text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel.h"

namespace kernel {

struct RegistryValue {
    std::u16string name;
    DWORD type;
    std::vector<BYTE> data;
};

struct RegistryKey {
    std::u16string path; // full path, root included: HKEY_LOCAL_MACHINE\SOFTWARE\Korvalo
    std::vector<RegistryValue> values;
};

struct RegistryStore {
    std::vector<RegistryKey> keys;
    // False for bytes that are no export text (no header, or UTF-16 that is not): nothing was read.
    bool exportText = true;
    // The reader skipped a line it did not understand, or a value given twice in one key.
    bool skippedLines = false;

    // Key paths and value names compare without regard to case.
    RegistryKey* FindKey(std::u16string_view path);
    // True when the key or a key below it is stored: parents exist with their children.
    bool KeyExists(std::u16string_view path) const;
    RegistryKey& AddKey(std::u16string_view path);
};

RegistryValue* FindValue(RegistryKey& key, std::u16string_view name);

// A key path or value name the text form can hold: whole UTF-16 characters, no NUL or line break.
bool StorableName(std::u16string_view name);

// UTF-8 (a byte-order mark allowed) or UTF-16LE with its byte-order mark, as the registry editor
// exports; LF or CRLF line ends.
RegistryStore ParseRegistry(const char* bytes, std::size_t size);
std::string FormatRegistry(const RegistryStore& store);

} // namespace kernel
