// SPDX-License-Identifier: GPL-3.0-or-later
// The layout of a compiled resource image (.res): one empty entry, then entries of a header with
// the type, the name and the language, followed by the data, each DWORD-aligned.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/kernel.h"

// A type or name: an ordinal, or a UTF-16 string inside the image (little-endian, no terminator).
struct ResName {
    bool isOrdinal;
    WORD ordinal;
    const BYTE* text;
    std::size_t length;  // in UTF-16 units
};

struct ResEntry {
    ResName type;
    ResName name;
    WORD language;
    const BYTE* data;
    DWORD size;
};

// Lists the entries of the image of size bytes, the leading empty entry left out. False, with no
// entries, when the image is not a resource image or any size in it points past its end.
bool ParseResImage(const BYTE* image, std::size_t size, std::vector<ResEntry>& entries);

// The entry of that type and name (each an ordinal made by MAKEINTRESOURCEW or a string compared
// without ASCII case) in that language, else the first in any language. Null when there is none,
// with *error ERROR_RESOURCE_TYPE_NOT_FOUND or ERROR_RESOURCE_NAME_NOT_FOUND.
const ResEntry* FindResEntry(const std::vector<ResEntry>& entries, LPCWSTR name, LPCWSTR type, WORD language,
                             DWORD* error);
