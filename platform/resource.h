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

// Makes the image (which must outlive the process's use of resources) the program's own: the one
// GetModuleHandleW(nullptr) names. The program calls it once at start-up; false when the bytes are
// not a resource image.
bool SetProgramResourceImage(const BYTE* image, std::size_t size);
// An instance whose resources come from a copy of the image, alive until the process ends (a
// resource-only module); its resources are found as the program's own are.
HINSTANCE LoadResourceImage(const BYTE* image, std::size_t size);
// How many bytes of its resource lie from at to the resource's end, when at points into a resource
// of a loaded image; 0 otherwise.
std::size_t ResourceBytesFrom(const void* at);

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

// FindResourceW, LoadResource, LockResource and SizeofResource at once: the bytes and their count;
// false (the error set) when there is no such resource.
bool GetResourceBytes(HINSTANCE instance, LPCWSTR name, LPCWSTR type, const BYTE** bytes, std::size_t* size);
// A dialog template by name or id (MAKEINTRESOURCEW); null when there is none.
LPCDLGTEMPLATEW LoadDialogTemplate(HINSTANCE instance, LPCWSTR name);
// Copies string id into buffer, cut to cch - 1 units and terminated; returns the units copied,
// 0 when there is no such string (buffer then empty) or cch is less than 1.
int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int cch);
