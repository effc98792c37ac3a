// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing one value of a settings key, as the settings record and the window's place
// both store theirs.
#pragma once

#include "platform/kernel.h"

// The longest value a setting stores: a path of MAX_PATH units.
constexpr DWORD kLargestSettingValue = sizeof(WCHAR) * MAX_PATH;

// Writes the value only when the store holds another one: every write rewrites the whole file, and
// settings that did not change must not wear the disk nor be put at risk by a full one.
LONG SetIfChanged(HKEY key, LPCWSTR name, DWORD type, const BYTE* data, DWORD size);
// false when the store has no REG_DWORD of that name.
bool LoadDword(HKEY key, LPCWSTR name, DWORD* value);
