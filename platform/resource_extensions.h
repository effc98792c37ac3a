// SPDX-License-Identifier: GPL-3.0-or-later
// The resource layer's own calls: resource images handed over in memory, and the lookups Win32 makes
// in several steps made in one.
#pragma once

#include <cstddef>

#include "platform/resource.h"

namespace platform {

// Makes the image (which must outlive the process's use of resources) the program's own: the one
// GetModuleHandleW(nullptr) names. The program calls it once at start-up; false when the bytes are
// not a resource image.
bool SetProgramResourceImage(const BYTE* image, std::size_t size);
// An instance whose resources come from a copy of the image, alive until the process ends (a
// resource-only module); its resources are found as the program's own are.
HINSTANCE LoadResourceImage(const BYTE* image, std::size_t size);
// FindResourceW, LoadResource, LockResource and SizeofResource at once: the bytes and their count;
// false (the error set) when there is no such resource.
bool GetResourceBytes(HINSTANCE instance, LPCWSTR name, LPCWSTR type, const BYTE** bytes, std::size_t* size);
// A dialog template by name or id (MAKEINTRESOURCEW); null when there is none.
LPCDLGTEMPLATEW LoadDialogTemplate(HINSTANCE instance, LPCWSTR name);

} // namespace platform
