// SPDX-License-Identifier: GPL-3.0-or-later
// The kernel's own calls: what this platform offers beyond Win32, for what a POSIX system has and
// the handheld did not (byte file names, network streams, a terminal to print to).
#pragma once

#include <atomic>
#include <cstddef>

#include "platform/kernel.h"

namespace platform {

// ---- Text --------------------------------------------------------------------------------------
// UTF-16 to UTF-8 into dst of cap bytes, terminated; false when it did not fit or is not UTF-16.
bool WideToUtf8(LPCWSTR src, char* dst, std::size_t cap);
// UTF-8 to UTF-16 into dst of cch units, terminated; false when it did not fit or is not UTF-8.
bool Utf8ToWide(const char* src, LPWSTR dst, std::size_t cch);
// File names are bytes: as Utf8ToWide and WideToUtf8, except that a byte that is not part of UTF-8
// stands for the unit U+DC80 to U+DCFF of its own and back, so that every name round-trips.
bool PathToWide(const char* src, LPWSTR dst, std::size_t cch);
bool WideToPath(LPCWSTR src, char* dst, std::size_t cap);
// Room for a path of MAX_PATH units as bytes: no unit takes more than four.
constexpr std::size_t kBytePathCapacity = 4 * MAX_PATH;

// ---- Errors ------------------------------------------------------------------------------------
// The errno a failed call's code stands for: the one kept in an application code (bit 29) that an
// errno without a Win32 code gets, else the errno that maps to the Win32 code; 0 for none.
int ErrnoOf(DWORD code);
// strerror's own text for an errno into buffer of size units; its length, 0 when it did not fit.
DWORD ErrnoText(int error, LPWSTR buffer, DWORD size);

// ---- Files -------------------------------------------------------------------------------------
// What stat says of a path, links followed: FILE_ATTRIBUTE_DIRECTORY for a folder,
// FILE_ATTRIBUTE_READONLY when this user may not create files in it (or write it), the device as the
// volume number and the inode as the file index, so that two paths name one file exactly when both
// agree; FALSE with the error when the path cannot be reached.
BOOL GetFileInformationByPath(LPCWSTR path, BY_HANDLE_FILE_INFORMATION* info);

// ---- Memory ------------------------------------------------------------------------------------
// Gives the heap's freed pages back to the system (malloc_trim), so that what a burst took and
// freed does not stay resident.
void GiveBackFreedMemory();

// ---- Serial devices ----------------------------------------------------------------------------
// The process that holds the serial device at path, for an open that failed with ERROR_BUSY; 0 when
// it cannot be told.
DWORD SerialDeviceHolder(LPCWSTR path);

// ---- Network streams ---------------------------------------------------------------------------
// A TCP connection to host:port as a handle that ReadFile reads like a serial port (the same
// time-outs; the peer closing is the device failure) and WriteFile writes. Gives up after timeoutMs,
// or within 100 ms once *keepTrying (when given) is false. INVALID_HANDLE_VALUE on failure, with
// WSAHOST_NOT_FOUND, WSAECONNREFUSED, WSAETIMEDOUT, WSAENETUNREACH, WSAEHOSTUNREACH or
// ERROR_OPERATION_ABORTED.
HANDLE ConnectStream(LPCWSTR host, LPCWSTR port, DWORD timeoutMs, const std::atomic<bool>* keepTrying);

// ---- Message boxes -----------------------------------------------------------------------------
// From now on every box is printed and answered as without a window system, for a program whose
// windows nobody sees.
void PrintMessageBoxes();

// ---- Registry ----------------------------------------------------------------------------------
// The store's file (registry.reg) into path of cch units, for messages; FALSE when there is no home
// folder or it does not fit.
BOOL GetRegistryFile(LPWSTR path, DWORD cch);

} // namespace platform
