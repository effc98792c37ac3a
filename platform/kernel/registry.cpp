// SPDX-License-Identifier: GPL-3.0-or-later
// HKEY_LOCAL_MACHINE kept per user in one text file, read at every call and saved whole at every
// change, so the file is always the truth and a crash never leaves half of it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <map>
#include <string>

#include "platform/extensions.h"
#include "platform/kernel/errno_map.h"
#include "platform/kernel/folders.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/registry_store.h"

namespace {

constexpr std::u16string_view RootName = u"HKEY_LOCAL_MACHINE";

class KeyObject : public kernel::Object {
public:
    explicit KeyObject(std::u16string path) : path(std::move(path)) {}
    const std::u16string path;
};

// Read, change and save happen under one lock, so two threads' changes never undo each other.
std::mutex& StoreLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

bool StoreFolder(std::string* folder)
{
    if (!kernel::UserBaseFolder("XDG_CONFIG_HOME", "/.config", folder))
        return false;
    *folder += "/korvalo";
    return true;
}

// No settings file reaches this size; anything larger is not read at all.
constexpr std::size_t MaxStoreBytes = 1 << 20;

// The store's file as a change finds it: where the new text goes (through a link, to its target),
// and whether the old file has to be kept first, and why.
struct StoreFile {
    std::string path;   // the file a save replaces
    mode_t mode = 0600; // the mode the new file gets: the old file's, when it was a regular one
    const char* unusable = nullptr;
    bool writtenAfterKeeping = false;
};

// What this process last wrote over a file it kept as .bad, by path: a value whose type changes in
// that text is this process's own doing, and the user's file is already kept.
std::map<std::string, std::string>& WrittenAfterKeeping()
{
    static auto* written = new std::map<std::string, std::string>;
    return *written;
}

std::string FolderOf(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

// Reads the store's file into *store without ever waiting on it or reading more than a settings
// file can hold. A file that is not read (not regular, too big, unreadable, no export text) leaves
// the store empty and says why in file->unusable.
LONG LoadStore(const std::string& folder, kernel::RegistryStore* store, StoreFile* file)
{
    const std::string name = folder + "/registry.reg";
    file->path = name;
    struct stat link;
    if (lstat(name.c_str(), &link) != 0)
        return static_cast<LONG>(kernel::ErrorFromErrno(errno));
    if (S_ISLNK(link.st_mode)) {
        char* target = realpath(name.c_str(), nullptr);
        if (target == nullptr) {
            file->unusable = "a link that leads nowhere";
            return ERROR_SUCCESS;
        }
        file->path = target;
        std::free(target);
    }
    const int fd = open(file->path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return ERROR_FILE_NOT_FOUND;
        file->unusable = "it cannot be read";
        return ERROR_SUCCESS;
    }
    struct stat st;
    std::string bytes;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A device or a FIFO is never replaced through a link: the link itself is.
        file->path = name;
        file->unusable = "not a regular file";
    } else {
        file->mode = st.st_mode & 0777;
        bytes.resize(MaxStoreBytes + 1);
        std::size_t got = 0;
        for (ssize_t n; got < bytes.size() && (n = read(fd, bytes.data() + got, bytes.size() - got)) != 0;) {
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                file->unusable = "it cannot be read";
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        if (got > MaxStoreBytes)
            file->unusable = "larger than 1 MiB";
    }
    close(fd);
    if (file->unusable != nullptr)
        return ERROR_SUCCESS;
    const auto written = WrittenAfterKeeping().find(file->path);
    file->writtenAfterKeeping = written != WrittenAfterKeeping().end() && written->second == bytes;
    *store = kernel::ParseRegistry(bytes.data(), bytes.size());
    if (!store->exportText)
        file->unusable = "not a registry export";
    else if (store->skippedLines)
        file->unusable = "it has lines that cannot be read";
    if (!store->exportText)
        *store = kernel::RegistryStore{};
    return ERROR_SUCCESS;
}

// The old file stays as NAME.bad: a hard link first, so that a crash at any moment leaves a whole
// settings file in place; a file system without hard links gets it moved instead.
LONG KeepAsBad(const std::string& path, bool* moved)
{
    const std::string bad = path + ".bad";
    *moved = false;
    if (unlink(bad.c_str()) != 0 && errno != ENOENT)
        return static_cast<LONG>(kernel::ErrorFromErrno(errno));
    if (link(path.c_str(), bad.c_str()) == 0)
        return ERROR_SUCCESS;
    if (rename(path.c_str(), bad.c_str()) != 0)
        return static_cast<LONG>(kernel::ErrorFromErrno(errno));
    *moved = true;
    return ERROR_SUCCESS;
}

// The new text goes to a temporary file beside the old one, reaches the disk, and only then
// replaces the old file in one rename; any failure leaves the old file as it was.
LONG SaveStore(const StoreFile& file, const kernel::RegistryStore& store)
{
    const std::string text = kernel::FormatRegistry(store);
    std::string temp = file.path + ".XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return static_cast<LONG>(kernel::ErrorFromErrno(errno));
    int error = 0;
    for (std::size_t done = 0; error == 0 && done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n == 0)
            error = EIO;
        else if (errno != EINTR)
            error = errno;
    }
    if (error == 0 && (fchmod(fd, file.mode) != 0 || fsync(fd) != 0))
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    bool moved = false;
    if (error == 0 && file.unusable != nullptr) {
        if (const LONG kept = KeepAsBad(file.path, &moved); kept != ERROR_SUCCESS) {
            unlink(temp.c_str());
            return kept;
        }
    }
    if (error == 0 && rename(temp.c_str(), file.path.c_str()) != 0) {
        error = errno;
        if (moved)
            rename((file.path + ".bad").c_str(), file.path.c_str());
    }
    if (error != 0) {
        unlink(temp.c_str());
        return static_cast<LONG>(kernel::ErrorFromErrno(error));
    }
    // The rename itself reaches the disk with the folder; the new file is in place either way.
    const int dir = open(FolderOf(file.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    if (file.unusable != nullptr || file.writtenAfterKeeping)
        WrittenAfterKeeping()[file.path] = text;
    if (file.unusable != nullptr) {
        std::fprintf(stderr, "settings file %s could not be used (%s); kept as %s.bad\n", file.path.c_str(),
                     file.unusable, file.path.c_str());
    }
    return ERROR_SUCCESS;
}

LONG KeyPath(HKEY parent, LPCWSTR subKey, std::u16string* path)
{
    if (parent == HKEY_LOCAL_MACHINE) {
        *path = RootName;
    } else {
        const auto key = kernel::LookupAs<KeyObject>(reinterpret_cast<HANDLE>(parent));
        if (key == nullptr)
            return ERROR_INVALID_HANDLE;
        *path = key->path;
    }
    std::u16string_view sub = subKey != nullptr ? subKey : u"";
    while (!sub.empty() && sub.front() == u'\\')
        sub.remove_prefix(1);
    while (!sub.empty() && sub.back() == u'\\')
        sub.remove_suffix(1);
    if (!sub.empty()) {
        *path += u'\\';
        *path += sub;
    }
    return kernel::StorableName(*path) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

std::shared_ptr<KeyObject> OpenKey(HKEY key)
{
    return kernel::LookupAs<KeyObject>(reinterpret_cast<HANDLE>(key));
}

HKEY NewKeyHandle(std::u16string path)
{
    return reinterpret_cast<HKEY>(kernel::Insert(std::make_shared<KeyObject>(std::move(path))));
}

// With the store's lock held: the store as it stands, for reading; a file that cannot be used
// reads as no store.
LONG ReadStore(kernel::RegistryStore* store)
{
    std::string folder;
    if (!StoreFolder(&folder))
        return ERROR_FILE_NOT_FOUND;
    StoreFile file;
    const LONG error = LoadStore(folder, store, &file);
    return error == ERROR_SUCCESS && file.unusable != nullptr && store->keys.empty() ? ERROR_FILE_NOT_FOUND : error;
}

// With the store's lock held: its folder, made when missing, and the store as it stands (empty when
// there is none yet), ready to be changed and saved.
LONG OpenStoreForChange(StoreFile* file, kernel::RegistryStore* store)
{
    std::string folder;
    if (!StoreFolder(&folder))
        return ERROR_FILE_NOT_FOUND;
    if (const LONG error = kernel::MakeFolders(folder, 0700); error != ERROR_SUCCESS)
        return error;
    const LONG loaded = LoadStore(folder, store, file);
    return loaded == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : loaded;
}

} // namespace

LONG RegOpenKeyExW(HKEY parent, LPCWSTR subKey, DWORD, DWORD, HKEY* result)
{
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::u16string path;
    if (const LONG error = KeyPath(parent, subKey, &path); error != ERROR_SUCCESS)
        return error;
    std::lock_guard guard(StoreLock());
    kernel::RegistryStore store;
    if (const LONG error = ReadStore(&store); error != ERROR_SUCCESS)
        return error;
    if (!store.KeyExists(path))
        return ERROR_FILE_NOT_FOUND;
    *result = NewKeyHandle(std::move(path));
    return ERROR_SUCCESS;
}

LONG RegQueryValueExW(HKEY hkey, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size)
{
    const auto key = OpenKey(hkey);
    if (key == nullptr)
        return ERROR_INVALID_HANDLE;
    if (reserved != nullptr || (data != nullptr && size == nullptr))
        return ERROR_INVALID_PARAMETER;
    std::lock_guard guard(StoreLock());
    kernel::RegistryStore store;
    if (const LONG error = ReadStore(&store); error != ERROR_SUCCESS)
        return error;
    kernel::RegistryKey* stored = store.FindKey(key->path);
    kernel::RegistryValue* value = stored != nullptr ? kernel::FindValue(*stored, name != nullptr ? name : u"")
                                                     : nullptr;
    if (value == nullptr)
        return ERROR_FILE_NOT_FOUND;
    // A string always comes back terminated, even when the file held it as raw bytes without one.
    if (value->type == REG_SZ) {
        if (value->data.size() % 2 != 0)
            value->data.push_back(0);
        if (value->data.size() < 2 || value->data[value->data.size() - 2] != 0 || value->data.back() != 0) {
            value->data.push_back(0);
            value->data.push_back(0);
        }
    }
    if (type != nullptr)
        *type = value->type;
    const DWORD needed = static_cast<DWORD>(value->data.size());
    if (size == nullptr)
        return ERROR_SUCCESS;
    if (data != nullptr) {
        if (*size < needed) {
            *size = needed;
            return ERROR_MORE_DATA;
        }
        if (needed > 0)
            std::memcpy(data, value->data.data(), needed);
    }
    *size = needed;
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY parent, LPCWSTR subKey, DWORD, LPWSTR, DWORD, DWORD, void*, HKEY* result,
                     DWORD* disposition)
{
    if (result == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::u16string path;
    if (const LONG error = KeyPath(parent, subKey, &path); error != ERROR_SUCCESS)
        return error;
    std::lock_guard guard(StoreLock());
    StoreFile file;
    kernel::RegistryStore store;
    if (const LONG error = OpenStoreForChange(&file, &store); error != ERROR_SUCCESS)
        return error;
    const bool existed = store.KeyExists(path);
    if (!existed) {
        store.AddKey(path);
        if (const LONG error = SaveStore(file, store); error != ERROR_SUCCESS)
            return error;
    }
    if (disposition != nullptr)
        *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = NewKeyHandle(std::move(path));
    return ERROR_SUCCESS;
}

LONG RegSetValueExW(HKEY hkey, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    const auto key = OpenKey(hkey);
    if (key == nullptr)
        return ERROR_INVALID_HANDLE;
    const std::u16string_view valueName = name != nullptr ? name : u"";
    if (reserved != 0 || (data == nullptr && size > 0) || !kernel::StorableName(valueName))
        return ERROR_INVALID_PARAMETER;
    std::lock_guard guard(StoreLock());
    StoreFile file;
    kernel::RegistryStore store;
    if (const LONG error = OpenStoreForChange(&file, &store); error != ERROR_SUCCESS)
        return error;
    kernel::RegistryKey& stored = store.AddKey(key->path);
    kernel::RegistryValue* value = kernel::FindValue(stored, valueName);
    if (value == nullptr) {
        stored.values.push_back(kernel::RegistryValue{std::u16string(valueName), type, {}});
        value = &stored.values.back();
    } else if (value->type != type && file.unusable == nullptr && !file.writtenAfterKeeping) {
        file.unusable = "a value of another type";
    }
    value->type = type;
    value->data.assign(data, data + size);
    return SaveStore(file, store);
}

BOOL platform::GetRegistryFile(LPWSTR path, DWORD cch)
{
    std::string folder;
    if (path == nullptr || !StoreFolder(&folder) || !platform::Utf8ToWide((folder + "/registry.reg").c_str(), path, cch)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

LONG RegCloseKey(HKEY key)
{
    if (key == HKEY_LOCAL_MACHINE)
        return ERROR_SUCCESS;
    if (OpenKey(key) == nullptr || !kernel::Remove(reinterpret_cast<HANDLE>(key)))
        return ERROR_INVALID_HANDLE;
    return ERROR_SUCCESS;
}
