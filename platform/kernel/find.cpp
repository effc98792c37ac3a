// SPDX-License-Identifier: GPL-3.0-or-later
// Device and folder enumeration. Each enumeration takes its list at the start and hands it out
// entry by entry, so a folder that changes meanwhile cannot disturb it.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/extensions.h"
#include "platform/kernel/errno_map.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/serial_devices.h"

namespace {

// Lists serial ports or the contents of a folder through one find handle. PortEntries or
// FolderEntries builds the complete list, and StartFind stores it in a FindObject and hands out
// the first entry along with the handle. FindNextFileW then advances the position kept in that
// object, and FindClose removes the handle. An empty list yields no handle at all.
struct Entry {
    std::u16string name;
    DWORD attributes;
};

class FindObject : public kernel::Object {
public:
    std::vector<Entry> entries;
    // Index of the entry the next FindNextFileW call returns; StartFind sets it to 1 because entry
    // 0 goes out with the handle.
    std::size_t next = 0;
};

// The longest port name the settings record can hold: a path.
constexpr std::size_t MaxPortName = MAX_PATH - 1;

// In the order the list offers them: USB and ACM adapters, on-board UARTs, Bluetooth, then 16550s.
constexpr std::string_view Families[] = {"ttyUSB", "ttyACM", "ttyAMA", "rfcomm", "ttyS"};

// The family is an index into Families, so sorting by it follows that table's order. The name
// holds the full device path, not the bare name.
struct Device {
    std::size_t family;
    unsigned long number;
    std::string name;
};

// stat follows symbolic links, so a link whose target is gone counts as missing.
bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// ttyS entries exist for every possible 16550 slot; only a UART the driver found is real.
bool RealUart(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
    // becoming the controlling terminal. A port that cannot be opened counts as not real.
    const int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    serial_struct info{};
    const bool real = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
    close(fd);
    return real;
}

std::vector<Device> SerialDevices()
{
    std::vector<Device> devices;
    DIR* dir = opendir(kernel::SerialFolders.sysClassTty.c_str());
    if (dir == nullptr)
        return devices;
    while (const dirent* e = readdir(dir)) {
        const std::string_view name = e->d_name;
        for (std::size_t f = 0; f < std::size(Families); ++f) {
            const std::string_view family = Families[f];
            // substr throws when its start lies past the end, so the start is capped: "tty"
            // against "ttyUSB" leaves no digits and is passed over.
            const std::string_view digits = name.substr(std::min(family.size(), name.size()));
            // Only digits may follow the family: "ttyS0" matches, "ttyS" and "ttySAC0" do not. A
            // mismatch goes on to the next family, while the later checks end the search, as a
            // name can match just one.
            if (name.substr(0, family.size()) != family || digits.empty() ||
                !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            // A bound Bluetooth port has no parent device until it connects; every other port has one.
            if (family != "rfcomm" && !Exists(kernel::SerialFolders.sysClassTty + "/" + std::string(name) + "/device"))
                break;
            const std::string path = kernel::SerialFolders.dev + "/" + std::string(name);
            // The UART probe opens the device, so it runs only for ttyS names, and only once the
            // path is known to exist.
            if (!Exists(path) || (family == "ttyS" && !RealUart(path)))
                break;
            devices.push_back({f, std::strtoul(std::string(digits).c_str(), nullptr, 10), path});
            break;
        }
    }
    closedir(dir);
    // readdir gives no useful order. Comparing numbers rather than text puts ttyUSB2 before
    // ttyUSB10.
    std::sort(devices.begin(), devices.end(), [](const Device& a, const Device& b) {
        return a.family != b.family ? a.family < b.family : a.number < b.number;
    });
    return devices;
}

// Drops a path that does not fit and one already listed, so the first offer keeps its place. Paths
// are compared as text: a stable name and the device it links to both stay.
void OfferPort(std::vector<Entry>& entries, const std::string& path)
{
    WCHAR wide[MAX_PATH];
    if (!platform::Utf8ToWide(path.c_str(), wide, MAX_PATH) || static_cast<std::size_t>(lstrlenW(wide)) > MaxPortName)
        return;
    for (const Entry& e : entries)
        if (e.name == wide)
            return;
    entries.push_back({wide, FILE_ATTRIBUTE_NORMAL});
}

// udev's stable names, which stay the same whichever order the adapters were plugged in.
std::vector<std::string> StableNames()
{
    std::vector<std::string> names;
    const std::string folder = kernel::SerialFolders.dev + "/serial/by-id";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return names;
    while (const dirent* e = readdir(dir)) {
        const std::string path = folder + "/" + e->d_name;
        // The dot test drops "." and "..", and Exists drops links to adapters that are gone.
        if (e->d_name[0] != '.' && Exists(path))
            names.push_back(path);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<Entry> PortEntries()
{
    std::vector<Entry> entries;
    for (const std::string& name : StableNames())
        OfferPort(entries, name);
    for (const Device& d : SerialDevices())
        OfferPort(entries, d.name);
    // Extra ports, such as a pseudo-terminal that replays a receiver, in the order given.
    if (const char* extra = std::getenv("KORVALO_SERIAL_PORTS")) {
        std::string_view rest = extra;
        // Takes one path up to each colon. "/tmp/a::/tmp/b" yields "/tmp/a", an empty part that is
        // skipped, and "/tmp/b".
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            const std::string path(rest.substr(0, colon));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            if (!path.empty() && Exists(path))
                OfferPort(entries, path);
        }
    }
    return entries;
}

bool FolderEntries(LPCWSTR pattern, std::vector<Entry>* entries)
{
    char narrow[platform::kBytePathCapacity];
    if (!platform::WideToPath(pattern, narrow, sizeof narrow)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const std::string_view whole = narrow;
    const std::size_t slash = whole.rfind('/');
    const std::string folder(slash == std::string_view::npos ? std::string_view(".")
                             : slash == 0                    ? std::string_view("/")
                                                             : whole.substr(0, slash));
    const std::string match(slash == std::string_view::npos ? whole : whole.substr(slash + 1));
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        SetLastError(kernel::ErrorFromErrno(errno));
        return false;
    }
    const std::string prefix = folder == "/" ? "/" : folder + "/";
    while (const dirent* e = readdir(dir)) {
        // With no flags, matching is case-sensitive and "*" also matches names that begin with a
        // dot, including "." and "..".
        if (fnmatch(match.c_str(), e->d_name, 0) != 0)
            continue;
        // A name the fixed 260-unit buffers cannot hold is not offered.
        WCHAR wide[MAX_PATH];
        if (!platform::PathToWide(e->d_name, wide, MAX_PATH))
            continue;
        struct stat st;
        // The full path is needed because stat would resolve a bare name against the working
        // directory. A link to a folder counts as a folder; an entry stat cannot read is still
        // listed, as a normal file.
        const bool folderEntry = stat((prefix + e->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        entries->push_back({wide, folderEntry ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL});
    }
    closedir(dir);
    return true;
}

// Sets only the attributes and the name; the other fields of the caller's record keep what they
// held.
void Fill(const Entry& entry, WIN32_FIND_DATAW* data)
{
    data->dwFileAttributes = entry.attributes;
    StringCchCopyW(data->cFileName, MAX_PATH, entry.name.c_str());
}

HANDLE StartFind(std::vector<Entry> entries, WIN32_FIND_DATAW* data)
{
    if (entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<FindObject>();
    find->entries = std::move(entries);
    Fill(find->entries[0], data);
    find->next = 1;
    return kernel::Insert(std::move(find));
}

} // namespace

namespace kernel {

// Read anew by each port enumeration, so a changed folder takes effect with the next one.
SerialDeviceFolders SerialFolders;

} // namespace kernel

HANDLE FindFirstFileExW(LPCWSTR pattern, FINDEX_INFO_LEVELS level, WIN32_FIND_DATAW* data, FINDEX_SEARCH_OPS op,
                        void* filter, DWORD flags)
{
    if (pattern == nullptr || data == nullptr || level != FindExInfoStandard || filter != nullptr || flags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Any other search operation becomes a plain folder search.
    if (op != FindExSearchLimitToDevices)
        return FindFirstFileW(pattern, data);
    // The pattern only selects the port list, ignoring case. The names returned are device paths,
    // not COM names.
    if (_wcsicmp(pattern, u"COM*") != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return StartFind(PortEntries(), data);
}

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data)
{
    if (pattern == nullptr || data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::vector<Entry> entries;
    if (!FolderEntries(pattern, &entries))
        return INVALID_HANDLE_VALUE;
    return StartFind(std::move(entries), data);
}

BOOL FindNextFileW(HANDLE h, WIN32_FIND_DATAW* data)
{
    const auto find = kernel::LookupAs<FindObject>(h);
    if (find == nullptr || data == nullptr) {
        SetLastError(find == nullptr ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Reaching the end leaves the handle open, and further calls give the same error until
    // FindClose.
    if (find->next >= find->entries.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    Fill(find->entries[find->next++], data);
    return TRUE;
}

BOOL FindClose(HANDLE h)
{
    // The type is checked first, so a handle to another kind of object is refused rather than
    // removed.
    if (kernel::LookupAs<FindObject>(h) == nullptr || !kernel::Remove(h)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
