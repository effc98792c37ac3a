// SPDX-License-Identifier: GPL-3.0-or-later
// The per-thread error code, the codes POSIX failures map to, and their texts.
#include <cerrno>
#include <cstring>

#include "platform/extensions.h"
#include "platform/kernel/errno_map.h"

namespace {

// Keeps one error code per thread, so that a failure in one thread does not overwrite what another
// is about to read, and translates between errnos, codes and texts. ErrorFromErrno and ErrnoOf
// search one table in opposite directions, and FormatMessageW words a code. An errno outside the
// table travels inside an application code, from which its number and strerror's text can still be
// had.
thread_local DWORD LastError = 0;

// Bit 29 marks a code the application defined; such a code carries an errno without a Win32 one.
constexpr DWORD ApplicationCode = 0x20000000u;
// The errno sits in the low 16 bits; a code counts as carrying one only when its upper 16 bits
// equal ApplicationCode exactly.
constexpr DWORD ApplicationErrnoMask = 0xFFFFu;

struct Mapping {
    int error;
    DWORD code;
};
// The first errno of a code is the one the code gives back.
constexpr Mapping Mappings[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_WRITE_PROTECT},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_QUOTA_EXCEEDED},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {EBUSY, ERROR_BUSY},
    {ENOTTY, ERROR_INVALID_FUNCTION},
    {EIO, ERROR_GEN_FAILURE},
    {ENODEV, ERROR_DEV_NOT_EXIST},
    {ENXIO, ERROR_DEV_NOT_EXIST},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {EFBIG, ERROR_FILE_TOO_LARGE},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ECONNREFUSED, WSAECONNREFUSED},
    {ETIMEDOUT, WSAETIMEDOUT},
    {ENETUNREACH, WSAENETUNREACH},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

struct Text {
    DWORD code;
    LPCWSTR text;
};
// Searched by code, so the order of rows does not matter. ERROR_INVALID_DATA, ERROR_WRITE_FAULT,
// ERROR_DIRECTORY and WSAHOST_NOT_FOUND have a text here but no row in Mappings, so ErrnoOf gives
// 0 for them.
constexpr Text Texts[] = {
    {ERROR_INVALID_FUNCTION, u"not a device that takes this call"},
    {ERROR_FILE_NOT_FOUND, u"no such file or folder"},
    {ERROR_PATH_NOT_FOUND, u"a part of the path is not a folder"},
    {ERROR_TOO_MANY_OPEN_FILES, u"too many open files"},
    {ERROR_ACCESS_DENIED, u"permission denied"},
    {ERROR_INVALID_HANDLE, u"the handle is not valid"},
    {ERROR_NOT_ENOUGH_MEMORY, u"not enough memory"},
    {ERROR_INVALID_DATA, u"the data are not valid"},
    {ERROR_NOT_SAME_DEVICE, u"not on the same file system"},
    {ERROR_WRITE_PROTECT, u"the file system is read-only"},
    {ERROR_WRITE_FAULT, u"write error"},
    {ERROR_GEN_FAILURE, u"input/output error"},
    {ERROR_DEV_NOT_EXIST, u"the device is not there"},
    {ERROR_INVALID_PARAMETER, u"not a valid name"},
    {ERROR_BROKEN_PIPE, u"the other end was closed"},
    {ERROR_DISK_FULL, u"no space left on the disk"},
    {ERROR_DIR_NOT_EMPTY, u"the folder is not empty"},
    {ERROR_BUSY, u"in use by another program"},
    {ERROR_ALREADY_EXISTS, u"already exists"},
    {ERROR_FILENAME_EXCED_RANGE, u"the name is too long"},
    {ERROR_FILE_TOO_LARGE, u"the file is too large"},
    {ERROR_DIRECTORY, u"not a folder"},
    {ERROR_DISK_QUOTA_EXCEEDED, u"the disk quota is used up"},
    {ERROR_CANT_RESOLVE_FILENAME, u"too many levels of symbolic links"},
    {WSAENETUNREACH, u"the network cannot be reached"},
    {WSAETIMEDOUT, u"no answer in time"},
    {WSAECONNREFUSED, u"connection refused"},
    {WSAEHOSTUNREACH, u"the host cannot be reached"},
    {WSAHOST_NOT_FOUND, u"the host name does not resolve"},
};

// The length of the copied text, or 0 when it did not fit; the buffer then still holds the cut,
// terminated beginning.
DWORD Copied(LPWSTR buffer, DWORD size, LPCWSTR text)
{
    return StringCchCopyW(buffer, size, text) == 0 ? static_cast<DWORD>(lstrlenW(buffer)) : 0;
}

} // namespace

DWORD platform::ErrnoText(int error, LPWSTR buffer, DWORD size)
{
    char narrow[128];
    // The GNU strerror_r returns its text, which need not be in the buffer.
    const char* said = strerror_r(error, narrow, sizeof narrow);
    return platform::Utf8ToWide(said, buffer, size) ? static_cast<DWORD>(lstrlenW(buffer)) : 0;
}

DWORD GetLastError()
{
    return LastError;
}

void SetLastError(DWORD code)
{
    LastError = code;
}

DWORD kernel::ErrorFromErrno(int e)
{
    for (const Mapping& m : Mappings) {
        if (m.error == e)
            return m.code;
    }
    // The mask keeps the errno out of the marker's half: EINTR, 4 on Linux and not in the table,
    // becomes 0x20000004. An e of 0 does not become ERROR_SUCCESS either, but the bare marker.
    return ApplicationCode | (static_cast<DWORD>(e) & ApplicationErrnoMask);
}

int platform::ErrnoOf(DWORD code)
{
    if ((code & ~ApplicationErrnoMask) == ApplicationCode)
        return static_cast<int>(code & ApplicationErrnoMask);
    // The way back can differ from the way in: EPERM went out as ERROR_ACCESS_DENIED and returns
    // as EACCES, whose row comes first.
    for (const Mapping& m : Mappings) {
        if (m.code == code)
            return m.error;
    }
    return 0;
}

DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, va_list*)
{
    // A bad call is the one case that sets an error code here; a text that does not fit also
    // returns 0 but sets none in this function.
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (const Text& t : Texts) {
        if (t.code == messageId)
            return Copied(buffer, size, t.text);
    }
    if ((messageId & ~ApplicationErrnoMask) == ApplicationCode)
        return platform::ErrnoText(platform::ErrnoOf(messageId), buffer, size);
    // A code with neither a text nor an errno still gets a message: 1234 reads "error 1234". The
    // -1 for a cut text has to become 0, since cast to DWORD it would be a huge length.
    const int length = StringCchPrintfW(buffer, size, u"error %lu", messageId);
    return length < 0 ? 0 : static_cast<DWORD>(length);
}
