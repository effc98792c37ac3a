// What the settings dialog asks of folders: what a path names, a folder made with its parents, the
// home folder; and the texts of error codes.
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/kernel/errno_map.h"
#include "platform/kernel/folders.h"

namespace kernel {

// Answers Win32-style questions about paths with POSIX calls. Wide paths are turned into bytes by
// Narrow, then stat, access or mkdir does the work and ErrorFromErrno translates a failure. The
// BOOL functions leave their error code in the last error, while MakeFolders and
// SHCreateDirectoryExW return it.
bool HomeFolder(std::string* folder)
{
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        // getpwuid returns storage that a later lookup may overwrite, so the result is copied into
        // the caller's string before returning.
        const passwd* user = getpwuid(getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/')
        return false;
    *folder = home;
    return true;
}

// The fallback is appended without a separator, so it must begin with a slash: "/home/u" and
// "/.local/share" give "/home/u/.local/share".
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
    // The search starts at 1 to step over the root slash. "/a/b" is tried as "/a", then, when no
    // slash is left, as the whole path.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        // A part ending in a slash comes from a doubled or trailing slash and names a folder
        // already handled. EEXIST is no failure here, since parents usually exist.
        if (!part.empty() && part.back() != '/' && mkdir(part.c_str(), mode) != 0 && errno != EEXIST)
            return static_cast<LONG>(ErrorFromErrno(errno));
        if (slash == std::string::npos)
            break;
    }
    struct stat st;
    // mkdir also reports EEXIST for a plain file, so this last check decides whether the path
    // really is a folder.
    if (stat(folder.c_str(), &st) != 0)
        return static_cast<LONG>(ErrorFromErrno(errno));
    return S_ISDIR(st.st_mode) ? ERROR_SUCCESS : ERROR_DIRECTORY;
}

} // namespace kernel

namespace {

bool Narrow(LPCWSTR path, char* out, std::size_t cap)
{
    if (path == nullptr || path[0] == 0 || !WideToUtf8(path, out, cap)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

} // namespace

BOOL GetFileInformationByPathW(LPCWSTR path, BY_HANDLE_FILE_INFORMATION* info)
{
    // A UTF-16 unit needs at most three bytes in UTF-8, so four per unit leave room for the
    // terminator.
    char narrow[4 * MAX_PATH];
    if (info == nullptr || !Narrow(path, narrow, sizeof narrow))
        return FALSE;
    struct stat st;
    if (stat(narrow, &st) != 0) {
        SetLastError(kernel::ErrorFromErrno(errno));
        return FALSE;
    }
    const bool folder = S_ISDIR(st.st_mode);
    // A folder takes new files when it can be written and entered.
    const bool writable = access(narrow, folder ? W_OK | X_OK : W_OK) == 0;
    // The read-only flag reflects what access grants the process's real user, not the mode bits
    // alone.
    info->dwFileAttributes = (folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL) |
                             (writable ? 0 : FILE_ATTRIBUTE_READONLY);
    // Majors and minors of real devices fit 12 and 20 bits: the fold keeps devices apart.
    info->dwVolumeSerialNumber = static_cast<DWORD>((major(st.st_dev) << 20) ^ minor(st.st_dev));
    // The inode number is split into halves: 0x100000002 gives high 1 and low 2.
    info->nFileIndexHigh = static_cast<DWORD>(static_cast<std::uint64_t>(st.st_ino) >> 32);
    info->nFileIndexLow = static_cast<DWORD>(st.st_ino);
    return TRUE;
}

int SHCreateDirectoryExW(HWND, LPCWSTR path, void*)
{
    char narrow[4 * MAX_PATH];
    if (!Narrow(path, narrow, sizeof narrow))
        return ERROR_INVALID_PARAMETER;
    struct stat st;
    // Checked before MakeFolders, which reports success for a folder that already exists, whereas
    // this call must tell the two apart.
    if (stat(narrow, &st) == 0)
        return S_ISDIR(st.st_mode) ? ERROR_ALREADY_EXISTS : ERROR_DIRECTORY;
    return kernel::MakeFolders(narrow, 0777);
}

BOOL SHGetSpecialFolderPathW(HWND, LPWSTR path, int folder, BOOL)
{
    std::string found;
    const bool known = folder == CSIDL_PROFILE         ? kernel::HomeFolder(&found)
                       : folder == CSIDL_LOCAL_APPDATA ? kernel::UserBaseFolder("XDG_DATA_HOME", "/.local/share", &found)
                                                       : false;
    // No size is passed in, so the caller's buffer must hold MAX_PATH units.
    if (path == nullptr || !known || !Utf8ToWide(found.c_str(), path, MAX_PATH)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD size, va_list*)
{
    struct Text {
        DWORD code;
        LPCWSTR text;
    };
    static const Text texts[] = {
        {ERROR_FILE_NOT_FOUND, u"no such file or folder"},
        {ERROR_ACCESS_DENIED, u"permission denied"},
        {ERROR_NOT_ENOUGH_MEMORY, u"not enough memory"},
        {ERROR_INVALID_DATA, u"the data are not valid"},
        {ERROR_WRITE_FAULT, u"write error"},
        {ERROR_GEN_FAILURE, u"input/output error"},
        {ERROR_INVALID_PARAMETER, u"not a valid name"},
        {ERROR_DISK_FULL, u"no space left on the disk"},
        {ERROR_ALREADY_EXISTS, u"already exists"},
        {ERROR_DIRECTORY, u"not a folder"},
    };
    if ((flags & FORMAT_MESSAGE_FROM_SYSTEM) == 0 || buffer == nullptr || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (const Text& t : texts) {
        if (t.code == messageId)
            return StringCchCopyW(buffer, size, t.text) == 0 ? static_cast<DWORD>(lstrlenW(buffer)) : 0;
    }
    // A code outside the table is shown as its number: 1234 gives "error 1234" and returns 10. A
    // negative length, as for a text that was cut, becomes 0.
    const int length = StringCchPrintfW(buffer, size, u"error %lu", messageId);
    return length < 0 ? 0 : static_cast<DWORD>(length);
}
