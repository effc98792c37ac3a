// SPDX-License-Identifier: GPL-3.0-or-later
// The user's folders and folders made with their parents: the shell's folder calls, and what the
// registry store needs of them.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/extensions.h"
#include "platform/kernel/errno_map.h"
#include "platform/kernel/folders.h"

namespace kernel {

// Finds the user's folders from the environment or the password database, and creates folders one
// level at a time. The two shell calls at the end wrap these helpers and convert between wide and
// byte paths. Failures come back as false or as an error code; only SHGetSpecialFolderPathW also
// sets the last error.
bool HomeFolder(std::string* folder)
{
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* user = getpwuid(getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    // Checked again because the database entry may be missing or hold a relative path. The
    // caller's string is untouched on failure.
    if (home == nullptr || home[0] != '/')
        return false;
    *folder = home;
    return true;
}

bool UserBaseFolder(const char* variable, const char* fallback, std::string* folder)
{
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') {
        *folder = value;
        return true;
    }
    if (!HomeFolder(folder))
        return false;
    *folder += fallback;
    return true;
}

LONG MakeFolders(const std::string& folder, mode_t mode)
{
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        // For "/a//b" the parts are "/a", "/a/" and "/a//b"; the middle one is skipped as already
        // made.
        if (!part.empty() && part.back() != '/' && mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return static_cast<LONG>(ErrorFromErrno(errno));
        if (slash == std::string::npos)
            break;
    }
    struct stat st;
    // Also catches an empty path, for which the loop makes nothing and stat fails.
    if (stat(folder.c_str(), &st) != 0)
        return static_cast<LONG>(ErrorFromErrno(errno));
    return S_ISDIR(st.st_mode) ? ERROR_SUCCESS : ERROR_DIRECTORY;
}

} // namespace kernel

int SHCreateDirectoryExW(HWND, LPCWSTR path, void*)
{
    char narrow[platform::kBytePathCapacity];
    if (path == nullptr || path[0] == 0 || !platform::WideToPath(path, narrow, sizeof narrow))
        return ERROR_INVALID_PARAMETER;
    struct stat st;
    if (stat(narrow, &st) == 0)
        return S_ISDIR(st.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_DIRECTORY;
    // The process's umask still takes bits away from 0777.
    return kernel::MakeFolders(narrow, 0777);
}

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR path, int folder, BOOL)
{
    std::string found;
    // Any folder number but these two counts as unknown and ends in ERROR_INVALID_PARAMETER.
    const bool known = folder == CSIDL_PROFILE         ? kernel::HomeFolder(&found)
                       : folder == CSIDL_LOCAL_APPDATA ? kernel::UserBaseFolder("XDG_DATA_HOME", "/.local/share", &found)
                                                       : false;
    if (path == nullptr || !known || !platform::PathToWide(found.c_str(), path, MAX_PATH)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}
