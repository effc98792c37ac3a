// SPDX-License-Identifier: GPL-3.0-or-later
// The resource calls of the platform: lookups in compiled resource images (.res) held in memory. A
// call's comment says where it differs from Win32's; the layer's own calls are in
// platform/resource_extensions.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel.h"

// A resource named by number travels in a pointer whose upper bits are zero.
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<std::uintptr_t>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<std::uintptr_t>(p) >> 16) == 0)

#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)

#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L

using HRSRC = struct ResourceInfo__*;
using HGLOBAL = void*;

// A null name only (the program's own image); any other gives ERROR_MOD_NOT_FOUND.
HINSTANCE GetModuleHandleW(LPCWSTR name);
// In the locale's language (0x0404 for Traditional Chinese, else 0x0409), else any; null is the program.
HRSRC FindResourceW(HINSTANCE instance, LPCWSTR name, LPCWSTR type);
HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource);
LPVOID LockResource(HGLOBAL data);
DWORD SizeofResource(HINSTANCE instance, HRSRC resource);

// The fixed head of a standard dialog template (18 bytes, no padding); variable fields follow it.
#pragma pack(push, 2)
struct DLGTEMPLATE {
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    short x;
    short y;
    short cx;
    short cy;
};
#pragma pack(pop)
static_assert(sizeof(DLGTEMPLATE) == 18, "DLGTEMPLATE keeps the template's 18-byte head");
using LPCDLGTEMPLATEW = const DLGTEMPLATE*;

// A cch of 0 gives 0, not the string's address in the image.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int cch);
