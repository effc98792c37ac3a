// HKEY_LOCAL_MACHINE kept per user in one text file, read at every call and saved whole at every
// change, so the file is always the truth and a crash never leaves half of it.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/kernel/errno_map.h"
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
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        *folder = std::string(config) + "/korvalo";
        return true;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* user = getpwuid(getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    if (home == nullptr || home[0] != '/')
        return false;
    *folder = std::string(home) + "/.config/korvalo";
    return true;
}

std::string StoreFile(const std::string& folder)
{
    return folder + "/registry.reg";
}

LONG MakeFolder(const std::string& folder)
{
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return static_cast<LONG>(kernel::ErrorFromErrno(errno));
        if (slash == std::string::npos)
            break;
    }
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return ERROR_ACCESS_DENIED;
    return ERROR_SUCCESS;
}

LONG LoadStore(const std::string& folder, kernel::RegistryStore* store)
{
    FILE* file = std::fopen(StoreFile(folder).c_str(), "rb");
    if (file == nullptr)
        return static_cast<LONG>(kernel::ErrorFromErrno(errno));
    std::string bytes;
    char chunk[4096];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return ERROR_GEN_FAILURE;
    *store = kernel::ParseRegistry(bytes.data(), bytes.size());
    return ERROR_SUCCESS;
}

// The new text goes to a temporary file beside the old one, reaches the disk, and only then
// replaces the old file in one rename; any failure leaves the old file as it was.
LONG SaveStore(const std::string& folder, const kernel::RegistryStore& store)
{
    const std::string text = kernel::FormatRegistry(store);
    std::string temp = StoreFile(folder) + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return static_cast<LONG>(kernel::ErrorFromErrno(errno));
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        close(fd);
        unlink(temp.c_str());
        return static_cast<LONG>(kernel::ErrorFromErrno(error));
    }
    int error = 0;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fflush(file) != 0 ||
        fsync(fd) != 0)
        error = errno != 0 ? errno : EIO;
    if (std::fclose(file) != 0 && error == 0)
        error = errno;
    if (error == 0 && rename(temp.c_str(), StoreFile(folder).c_str()) != 0)
        error = errno;
    if (error != 0) {
        unlink(temp.c_str());
        return static_cast<LONG>(kernel::ErrorFromErrno(error));
    }
    // The rename itself reaches the disk with the folder; the new file is in place either way.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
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

// With the store's lock held: the store as it stands, for reading.
LONG ReadStore(kernel::RegistryStore* store)
{
    std::string folder;
    if (!StoreFolder(&folder))
        return ERROR_FILE_NOT_FOUND;
    return LoadStore(folder, store);
}

// With the store's lock held: its folder, made when missing, and the store as it stands (empty when
// there is none yet), ready to be changed and saved.
LONG OpenStoreForChange(std::string* folder, kernel::RegistryStore* store)
{
    if (!StoreFolder(folder))
        return ERROR_FILE_NOT_FOUND;
    if (const LONG error = MakeFolder(*folder); error != ERROR_SUCCESS)
        return error;
    const LONG loaded = LoadStore(*folder, store);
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
    std::string folder;
    kernel::RegistryStore store;
    if (const LONG error = OpenStoreForChange(&folder, &store); error != ERROR_SUCCESS)
        return error;
    const bool existed = store.KeyExists(path);
    if (!existed) {
        store.AddKey(path);
        if (const LONG error = SaveStore(folder, store); error != ERROR_SUCCESS)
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
    std::string folder;
    kernel::RegistryStore store;
    if (const LONG error = OpenStoreForChange(&folder, &store); error != ERROR_SUCCESS)
        return error;
    kernel::RegistryKey& stored = store.AddKey(key->path);
    kernel::RegistryValue* value = kernel::FindValue(stored, valueName);
    if (value == nullptr) {
        stored.values.push_back(kernel::RegistryValue{std::u16string(valueName), type, {}});
        value = &stored.values.back();
    }
    value->type = type;
    value->data.assign(data, data + size);
    return SaveStore(folder, store);
}

LONG RegCloseKey(HKEY key)
{
    if (key == HKEY_LOCAL_MACHINE)
        return ERROR_SUCCESS;
    if (OpenKey(key) == nullptr || !kernel::Remove(reinterpret_cast<HANDLE>(key)))
        return ERROR_INVALID_HANDLE;
    return ERROR_SUCCESS;
}
