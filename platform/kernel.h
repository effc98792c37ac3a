// SPDX-License-Identifier: GPL-3.0-or-later
// The kernel half of the platform: the calls the system makes into the handheld's kernel and C run
// time, offered on POSIX. A call's comment says where it differs from Win32's; a call without one
// does what Win32's does. What the platform offers beyond Win32 is in platform/extensions.h.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/kernel/format_conversions.h"

// ---- Basic types -------------------------------------------------------------------------------
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = std::uint32_t;
using BOOL = int;
using WCHAR = char16_t;
using LPCWSTR = const WCHAR*;
using LPWSTR = WCHAR*;
using LPVOID = void*;
using LPCVOID = const void*;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using ATOM = WORD;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#define WINAPI
#define MAXDWORD 0xFFFFFFFFu
#define INFINITE 0xFFFFFFFFu

using HANDLE = struct KernelHandle__*;
using HWND = struct WindowHandle__*;
using HKEY = struct RegistryKey__*;
using HINSTANCE = struct Instance__*;

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))

// ---- Error codes -------------------------------------------------------------------------------
#define ERROR_SUCCESS 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_TOO_MANY_OPEN_FILES 4L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_DATA 13L
#define ERROR_NOT_SAME_DEVICE 17L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_WRITE_PROTECT 19L
#define ERROR_WRITE_FAULT 29L
#define ERROR_GEN_FAILURE 31L
#define ERROR_DEV_NOT_EXIST 55L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_BROKEN_PIPE 109L
#define ERROR_DISK_FULL 112L
#define ERROR_DIR_NOT_EMPTY 145L
#define ERROR_BUSY 170L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_FILE_TOO_LARGE 223L
#define ERROR_MORE_DATA 234L
#define ERROR_DIRECTORY 267L
#define ERROR_NOT_OWNER 288L
#define ERROR_OPERATION_ABORTED 995L
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#define ERROR_CANT_RESOLVE_FILENAME 1921L
#define WSAETIMEDOUT 10060L
#define WSAECONNREFUSED 10061L
#define WSAENETUNREACH 10051L
#define WSAEHOSTUNREACH 10065L
#define WSAHOST_NOT_FOUND 11001L


DWORD GetLastError();
void SetLastError(DWORD code);

#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u
// FROM_SYSTEM only, a short lower-case text without inserts; an errno without a Win32 code gets strerror's.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     va_list* arguments);

// ---- Text --------------------------------------------------------------------------------------
int lstrlenW(LPCWSTR s);
// Ordinal, unit by unit, where Win32 compares by the locale's collation.
int lstrcmpW(LPCWSTR a, LPCWSTR b);
// Case folded by Unicode's simple lower-case mapping, unit by unit, whatever the locale.
int _wcsicmp(LPCWSTR a, LPCWSTR b);
// 0 when it fitted, else nonzero with dst cut and terminated (an int, not an HRESULT).
int StringCchCopyW(LPWSTR dst, std::size_t cch, LPCWSTR src);
// 0 when it fitted, else nonzero with dst cut and terminated (an int, not an HRESULT).
int StringCchCatW(LPWSTR dst, std::size_t cch, LPCWSTR src);
// The units written or -1 when cut; the handheld's conventions, checked when built (kernel/format_conversions.h).
template <typename... Args>
int StringCchPrintfW(LPWSTR dst, std::size_t cch, kernel::Format<Args...> format, Args... args)
{
    return kernel::FormatArguments(dst, cch, format.Text(), kernel::Promoted(args)...);
}

// ---- Handles, threads and the mutex ------------------------------------------------------------
BOOL CloseHandle(HANDLE h);

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);
// Flags other than 0 are refused; the stack size is the system's.
HANDLE CreateThread(void* security, std::size_t stackSize, LPTHREAD_START_ROUTINE routine,
                    LPVOID parameter, DWORD flags, DWORD* threadId);
// Unnamed only: a name is refused.
HANDLE CreateMutexW(void* security, BOOL initialOwner, LPCWSTR name);
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
// A mutex or a thread only.
DWORD WaitForSingleObject(HANDLE h, DWORD ms);
BOOL ReleaseMutex(HANDLE h);
void Sleep(DWORD ms);
DWORD GetTickCount();

// ---- Files -------------------------------------------------------------------------------------
// The path reaches the file system as bytes (platform::WideToPath).
FILE* _wfopen(LPCWSTR path, LPCWSTR mode);

#define FILE_ATTRIBUTE_READONLY 0x00000001u
struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    DWORD dwVolumeSerialNumber;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};

// ---- The shell's folders -----------------------------------------------------------------------
// Something other than a folder in the way gives ERROR_DIRECTORY.
int SHCreateDirectoryExW(HWND window, LPCWSTR path, void* security);
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_PROFILE 0x0028
// CSIDL_PROFILE ($HOME) and CSIDL_LOCAL_APPDATA ($XDG_DATA_HOME, else ~/.local/share) only; create is ignored.
BOOL SHGetSpecialFolderPathW(HWND window, LPWSTR path, int folder, BOOL create);

// ---- Serial devices ----------------------------------------------------------------------------
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define OPEN_EXISTING 3u

struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
static_assert(sizeof(DCB) == 28, "DCB keeps the platform's 28-byte layout");

#define DTR_CONTROL_DISABLE 0
#define DTR_CONTROL_ENABLE 1
#define RTS_CONTROL_DISABLE 0
#define RTS_CONTROL_ENABLE 1
#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define ONESTOPBIT 0
#define TWOSTOPBITS 2

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};

#define EV_RXCHAR 0x0001u

// Serial devices only, opened for reading whatever the access, without waiting for the modem lines.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
// From termios; the flag word's upper 17 bits are the ones last set.
BOOL GetCommState(HANDLE h, DCB* dcb);
// Through termios: any speed from 1 bit/s the device takes, else FALSE with ERROR_INVALID_PARAMETER.
BOOL SetCommState(HANDLE h, const DCB* dcb);
BOOL GetCommTimeouts(HANDLE h, COMMTIMEOUTS* t);
// Only the read time-outs are used.
BOOL SetCommTimeouts(HANDLE h, const COMMTIMEOUTS* t);
// EV_RXCHAR only.
BOOL SetCommMask(HANDLE h, DWORD mask);
// Not overlapped; a hang-up or I/O error is ERROR_GEN_FAILURE once no byte is left to read.
BOOL WaitCommEvent(HANDLE h, DWORD* events, void* overlapped);
// Serial devices and network streams; a device that failed reads TRUE with 0 bytes, except when
// waiting for the first byte (interval and multiplier MAXDWORD), which fails with ERROR_GEN_FAILURE.
BOOL ReadFile(HANDLE h, void* buffer, DWORD n, DWORD* read, void* overlapped);
// Network streams only (platform::ConnectStream): all n bytes, or FALSE when the connection failed.
BOOL WriteFile(HANDLE h, const void* buffer, DWORD n, DWORD* written, void* overlapped);

// ---- Posted messages ---------------------------------------------------------------------------
#define WM_APP 0x8000u

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// One queue for the process, whichever thread made the window; FALSE for a null window.
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u
// Posted messages only, from the process's one queue.
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);

// ---- Message boxes -----------------------------------------------------------------------------
#define MB_OK 0x00000000u
#define MB_ICONERROR 0x00000010u
#define IDOK 1
#define IDCANCEL 2
// Without a window system printed to standard error as "caption: text" and answered with its first button.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// ---- Registry ----------------------------------------------------------------------------------
// HKEY_LOCAL_MACHINE only, kept per user in $XDG_CONFIG_HOME/korvalo/registry.reg. Only a regular file
// of up to 1 MiB in UTF-8 or UTF-16LE with its byte-order mark, starting with the export header, is
// read; any other file reads as no store. Before a change replaces such a file, one with lines the
// reader skipped or a value of another type, the old file is kept as registry.reg.bad (one
// generation) and standard error says so. A link is written through to its target, keeping its mode.
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::intptr_t>(0x80000002)))
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_OPTION_NON_VOLATILE 0u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u

LONG RegOpenKeyExW(HKEY parent, LPCWSTR subKey, DWORD options, DWORD access, HKEY* result);
LONG RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
// The store's folder is created, owner only, when it is missing.
LONG RegCreateKeyExW(HKEY parent, LPCWSTR subKey, DWORD reserved, LPWSTR className, DWORD options,
                     DWORD access, void* security, HKEY* result, DWORD* disposition);
// Saves the whole store at once (temporary file, flush, rename).
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegCloseKey(HKEY key);

// ---- Device and folder enumeration -------------------------------------------------------------
#define MAX_PATH 260
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    WCHAR cFileName[MAX_PATH];
};

enum FINDEX_INFO_LEVELS { FindExInfoStandard = 0 };
enum FINDEX_SEARCH_OPS {
    FindExSearchNameMatch = 0,
    FindExSearchLimitToDirectories = 1,
    FindExSearchLimitToDevices = 2
};

// FindExSearchLimitToDevices with "COM*" lists the serial devices present as their device paths.
HANDLE FindFirstFileExW(LPCWSTR pattern, FINDEX_INFO_LEVELS level, WIN32_FIND_DATAW* data,
                        FINDEX_SEARCH_OPS op, void* filter, DWORD flags);
// "folder/*" only, every entry as readdir gives it; FILE_ATTRIBUTE_DIRECTORY follows links.
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
BOOL FindClose(HANDLE find);
