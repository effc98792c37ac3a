// The resource calls of the platform: lookups in compiled resource images (.res) held in memory.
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


// The program's own image for a null name; any other module name gives null (ERROR_MOD_NOT_FOUND).
HINSTANCE GetModuleHandleW(LPCWSTR name);
// A resource by type and name, each an ordinal or a string (compared without ASCII case), in the
// language of the user's locale (0x0404 for Traditional Chinese, else 0x0409), else in any language.
// The instance is the program's own (or null); null when not found.
HRSRC FindResourceW(HINSTANCE instance, LPCWSTR name, LPCWSTR type);
// The resource's bytes inside the image (read only); null for a null or unknown resource.
HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource);
// The address of the loaded bytes.
LPVOID LockResource(HGLOBAL data);
// The resource's size in bytes; 0 for a null or unknown resource.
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

// Copies string id into buffer, cut to cch - 1 units and terminated; returns the units copied,
// 0 when there is no such string (buffer then empty) or cch is less than 1.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int cch);
