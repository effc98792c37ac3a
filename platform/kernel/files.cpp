// SPDX-License-Identifier: GPL-3.0-or-later
// C run-time files with UTF-16 names, and what a path names.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>

#include "platform/extensions.h"
#include "platform/kernel.h"
#include "platform/kernel/errno_map.h"

FILE* _wfopen(LPCWSTR path, LPCWSTR mode)
{
    char narrowPath[platform::kBytePathCapacity];
    char narrowMode[16];
    if (path == nullptr || mode == nullptr || !platform::WideToPath(path, narrowPath, sizeof narrowPath) ||
        !platform::WideToUtf8(mode, narrowMode, sizeof narrowMode)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    FILE* file = std::fopen(narrowPath, narrowMode);
    if (file == nullptr)
        SetLastError(kernel::ErrorFromErrno(errno));
    return file;
}

BOOL platform::GetFileInformationByPath(LPCWSTR path, BY_HANDLE_FILE_INFORMATION* info)
{
    char narrow[platform::kBytePathCapacity];
    if (info == nullptr || path == nullptr || path[0] == 0 || !WideToPath(path, narrow, sizeof narrow)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat st;
    if (stat(narrow, &st) != 0) {
        SetLastError(kernel::ErrorFromErrno(errno));
        return FALSE;
    }
    const bool folder = S_ISDIR(st.st_mode);
    // A folder takes new files when it can be written and entered.
    const bool writable = access(narrow, folder ? W_OK | X_OK : W_OK) == 0;
    info->dwFileAttributes = (folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL) |
                             (writable ? 0 : FILE_ATTRIBUTE_READONLY);
    // Majors and minors of real devices fit 12 and 20 bits: the fold keeps devices apart.
    info->dwVolumeSerialNumber = static_cast<DWORD>((major(st.st_dev) << 20) ^ minor(st.st_dev));
    info->nFileIndexHigh = static_cast<DWORD>(static_cast<std::uint64_t>(st.st_ino) >> 32);
    info->nFileIndexLow = static_cast<DWORD>(st.st_ino);
    return TRUE;
}
