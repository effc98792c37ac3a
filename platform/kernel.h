// The kernel half of the platform: the calls the system makes into the handheld's kernel and C run
// time, offered on POSIX. Each declaration says in one line what it does here.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/kernel/format_spec.h"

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
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_GEN_FAILURE 31L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_FILES 18L
#define ERROR_OPERATION_ABORTED 995L
#define ERROR_INVALID_DATA 13L
#define ERROR_WRITE_FAULT 29L
#define ERROR_NOT_OWNER 288L
#define ERROR_DISK_FULL 112L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_DIRECTORY 267L
#define ERROR_BUSY 170L
#define WSAETIMEDOUT 10060L
#define WSAECONNREFUSED 10061L
#define WSAENETUNREACH 10051L
#define WSAEHOSTUNREACH 10065L
#define WSAHOST_NOT_FOUND 11001L

// Per-thread code of the last failed call.
DWORD GetLastError();
// Sets this thread's last-error code.
void SetLastError(DWORD code);

#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200u
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000u
// FORMAT_MESSAGE_FROM_SYSTEM only: a short lower-case text for an error code ("error N" for a code
// without one of its own) into buffer of size units; its length, 0 when it did not fit.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     va_list* arguments);

// ---- Text --------------------------------------------------------------------------------------
// Length in UTF-16 units of a zero-terminated string.
int lstrlenW(LPCWSTR s);
// Ordinal comparison, <0, 0 or >0.
int lstrcmpW(LPCWSTR a, LPCWSTR b);
// Comparison ignoring letter case (the Unicode simple lower-case mapping, unit by unit).
int _wcsicmp(LPCWSTR a, LPCWSTR b);
// Copies src into dst of cch units; returns 0 when it fitted, nonzero (dst cut and terminated) if not.
int StringCchCopyW(LPWSTR dst, std::size_t cch, LPCWSTR src);
// Appends src to the text in dst of cch units; same result as StringCchCopyW.
int StringCchCatW(LPWSTR dst, std::size_t cch, LPCWSTR src);
// Formats with the wide-printf conventions below into dst of cch units, always terminated; returns
// the number of units written, or -1 when the text was cut to fit.
//   %s wide string, %hs narrow string, %c wide char, %hc narrow char, %d %ld %u %lu, %x %X,
//   flags '-' and '0', a field width (or *), %% a percent sign. %ld and %lu are 32 bits wide, as
//   LONG and DWORD; %lld %llu 64. Narrow text is UTF-8, and a byte that is not UTF-8 stands for its
//   Latin-1 character. Anything else is copied as written and takes no argument.
// The format is a literal checked against the arguments' types when the program is built: a
// mismatch (%d with a pointer, %ld with a 64-bit number, an argument too many) stops the build.
template <typename... Args>
int StringCchPrintfW(LPWSTR dst, std::size_t cch, kernel::Format<Args...> format, Args... args)
{
    return kernel::FormatArguments(dst, cch, format.Text(), kernel::Promoted(args)...);
}
// UTF-16 to UTF-8 into dst of cap bytes, terminated; false when it did not fit or the text is not
// valid UTF-16.
bool WideToUtf8(LPCWSTR src, char* dst, std::size_t cap);
// UTF-8 to UTF-16 into dst of cch units, terminated; false when it did not fit or is not UTF-8.
bool Utf8ToWide(const char* src, LPWSTR dst, std::size_t cch);
// File names are bytes: like Utf8ToWide and WideToUtf8, except that a byte that is not part of UTF-8
// stands for the unit U+DC80 to U+DCFF of its own and back, so that every name round-trips.
bool PathToWide(const char* src, LPWSTR dst, std::size_t cch);
bool WideToPath(LPCWSTR src, char* dst, std::size_t cap);

// ---- Handles, threads and the mutex ------------------------------------------------------------
// Drops this handle's reference; the object lives on while another thread still uses it.
BOOL CloseHandle(HANDLE h);

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID);
// Starts a detached thread running routine(parameter); returns a handle to it, or null on failure
// (flags other than 0 are not supported).
HANDLE CreateThread(void* security, std::size_t stackSize, LPTHREAD_START_ROUTINE routine,
                    LPVOID parameter, DWORD flags, DWORD* threadId);
// A recursive mutex owned by the thread that waits on it; a name is not supported (null only).
HANDLE CreateMutexW(void* security, BOOL initialOwner, LPCWSTR name);
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
// Waits for a mutex (or a thread's end) for ms milliseconds or INFINITE.
DWORD WaitForSingleObject(HANDLE h, DWORD ms);
// Releases one ownership of a mutex held by this thread; FALSE with ERROR_NOT_OWNER otherwise.
BOOL ReleaseMutex(HANDLE h);
// Sleeps this thread for ms milliseconds.
void Sleep(DWORD ms);
// Milliseconds of a clock that only goes forward; wraps after 49.7 days.
DWORD GetTickCount();

// ---- Files -------------------------------------------------------------------------------------
// fopen with a UTF-16 path and mode, the path converted to UTF-8.
FILE* _wfopen(LPCWSTR path, LPCWSTR mode);

#define FILE_ATTRIBUTE_READONLY 0x00000001u
struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    DWORD dwVolumeSerialNumber;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};
// What stat says of a path, links followed: FILE_ATTRIBUTE_DIRECTORY for a folder,
// FILE_ATTRIBUTE_READONLY when this user may not create files in it (or write it), the device as the
// volume number and the inode as the file index, so that two paths name one file exactly when both
// agree; FALSE with the error when the path cannot be reached.
BOOL GetFileInformationByPathW(LPCWSTR path, BY_HANDLE_FILE_INFORMATION* info);
// Creates a folder and every missing folder above it; ERROR_SUCCESS, ERROR_ALREADY_EXISTS when the
// folder was there, or the error.
int SHCreateDirectoryExW(HWND window, LPCWSTR path, void* security);
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_PROFILE 0x0028
// CSIDL_PROFILE: the user's home folder ($HOME, else the password database's); CSIDL_LOCAL_APPDATA:
// the user's data folder ($XDG_DATA_HOME when absolute, else ~/.local/share). Into path of MAX_PATH
// units; FALSE for another folder, when there is none or it does not fit.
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

// Opens a serial device path (/dev/ttyUSB0, a pseudo-terminal) for reading, without waiting for the
// modem lines; INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
// The device's termios settings as a DCB; the flag word's upper 17 bits are the ones last set.
BOOL GetCommState(HANDLE h, DCB* dcb);
// Applies a DCB through termios (raw, the speed, framing, flow control, DTR/RTS where present); any
// speed from 1 bit/s the device takes, else FALSE with ERROR_INVALID_PARAMETER.
BOOL SetCommState(HANDLE h, const DCB* dcb);
// The time-outs last set on this handle (all zero at first).
BOOL GetCommTimeouts(HANDLE h, COMMTIMEOUTS* t);
// Stores the read time-outs that ReadFile honours.
BOOL SetCommTimeouts(HANDLE h, const COMMTIMEOUTS* t);
// Arms the events that WaitCommEvent waits for (EV_RXCHAR only).
BOOL SetCommMask(HANDLE h, DWORD mask);
// Blocks in poll until a byte has arrived; FALSE with ERROR_GEN_FAILURE on hang-up or I/O error
// once no byte is left to read, FALSE with ERROR_INVALID_PARAMETER when no mask is armed.
BOOL WaitCommEvent(HANDLE h, DWORD* events, void* overlapped);
// Reads up to n bytes from the device as the time-outs say; *read gets the count. With
// ReadIntervalTimeout MAXDWORD and both totals 0 it returns at once with what has arrived; otherwise
// it waits for n bytes up to the total time-out (multiplier * n + constant; none when both are 0).
// A device that failed gives TRUE and 0 bytes; the next WaitCommEvent reports the failure.
// With ReadIntervalTimeout and ReadTotalTimeoutMultiplier MAXDWORD and a constant below MAXDWORD it
// returns as soon as one byte has come, or with 0 bytes after the constant; a device that failed
// then gives FALSE with ERROR_GEN_FAILURE once no byte is left to read.
BOOL ReadFile(HANDLE h, void* buffer, DWORD n, DWORD* read, void* overlapped);

// ---- Network streams ---------------------------------------------------------------------------
// A TCP connection to host:port as a handle that ReadFile reads like a serial port (the same
// time-outs; the peer closing is the device failure) and WriteFile writes. Gives up after timeoutMs,
// or within 100 ms once *keepTrying (when given) is false. INVALID_HANDLE_VALUE on failure, with
// WSAHOST_NOT_FOUND, WSAECONNREFUSED, WSAETIMEDOUT, WSAENETUNREACH, WSAEHOSTUNREACH or
// ERROR_OPERATION_ABORTED.
HANDLE ConnectStreamW(LPCWSTR host, LPCWSTR port, DWORD timeoutMs, const std::atomic<bool>* keepTrying);
// Writes all n bytes to a network stream; FALSE when the connection failed.
BOOL WriteFile(HANDLE h, const void* buffer, DWORD n, DWORD* written, void* overlapped);

// ---- Posted messages ---------------------------------------------------------------------------
#define WM_APP 0x8000u

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Queues a message for a window from any thread (one queue for the process); FALSE for a null window.
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u
// Takes (or looks at) the oldest posted message for hwnd (any window when null) without waiting.
BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);

// ---- Message boxes -----------------------------------------------------------------------------
#define MB_OK 0x00000000u
#define MB_ICONERROR 0x00000010u
#define IDOK 1
#define IDCANCEL 2
// Shows a message box and returns when it is closed; callable from any thread. Without a window
// system the box is printed to standard error as "caption: text" and answered with IDOK; a Yes/No
// question is answered with IDYES, its first button, and printed with " yes" after the text.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
// From now on every box is printed and answered as without a window system, for a program whose
// windows nobody sees.
void PrintMessageBoxes();

// ---- Registry ----------------------------------------------------------------------------------
// HKEY_LOCAL_MACHINE is kept per user in $XDG_CONFIG_HOME/korvalo/registry.reg. Only a regular file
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

// Opens an existing key; ERROR_FILE_NOT_FOUND when the store or the key does not exist.
LONG RegOpenKeyExW(HKEY parent, LPCWSTR subKey, DWORD options, DWORD access, HKEY* result);
// Reads a value; ERROR_MORE_DATA (nothing written, *size = the size needed) when it does not fit.
LONG RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
// Creates or opens a key; the store's folder is created (owner only) when it is missing.
LONG RegCreateKeyExW(HKEY parent, LPCWSTR subKey, DWORD reserved, LPWSTR className, DWORD options,
                     DWORD access, void* security, HKEY* result, DWORD* disposition);
// Sets a value and saves the store at once (temporary file, flush, rename).
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
// Closes a key handle.
LONG RegCloseKey(HKEY key);
// The store's file (registry.reg) into path of cch units, for messages; FALSE when there is no home
// folder or it does not fit.
BOOL GetRegistryFileW(LPWSTR path, DWORD cch);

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

// With FindExSearchLimitToDevices and "COM*": the serial devices present (USB, ACM, AMA, rfcomm, and
// ttyS where the UART is real), then those named in KORVALO_SERIAL_PORTS that exist, as device paths
// of at most 19 characters without duplicates; other search operations list a folder as below.
HANDLE FindFirstFileExW(LPCWSTR pattern, FINDEX_INFO_LEVELS level, WIN32_FIND_DATAW* data,
                        FINDEX_SEARCH_OPS op, void* filter, DWORD flags);
// The entries of the folder in "folder/*", "." and ".." included, as readdir gives them;
// FILE_ATTRIBUTE_DIRECTORY for folders (links followed).
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);
// The next entry; FALSE with ERROR_NO_MORE_FILES at the end.
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data);
// Ends an enumeration.
BOOL FindClose(HANDLE find);
