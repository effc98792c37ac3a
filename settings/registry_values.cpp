// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/registry_values.h"

#include <cstring>

// Reads and writes single registry values, checking type and size as well as content. A write
// first queries the stored value and is skipped when all three match; a value too large for the
// comparison buffer is written unconditionally.
LONG SetIfChanged(HKEY key, LPCWSTR name, DWORD type, const BYTE* data, DWORD size)
{
    BYTE stored[kLargestSettingValue];
    DWORD storedSize = sizeof stored;
    DWORD storedType = REG_NONE;
    if (size <= sizeof stored && RegQueryValueExW(key, name, nullptr, &storedType, stored, &storedSize) == ERROR_SUCCESS &&
        storedType == type && storedSize == size && std::memcmp(stored, data, size) == 0)
        return ERROR_SUCCESS;
    return RegSetValueExW(key, name, 0, type, data, size);
}

bool LoadDword(HKEY key, LPCWSTR name, DWORD* value)
{
    DWORD stored = 0;
    DWORD size = sizeof stored;
    DWORD type = REG_NONE;
    // The caller's value is assigned only after these checks, so a default survives a failed read.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&stored), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof stored)
        return false;
    *value = stored;
    return true;
}
