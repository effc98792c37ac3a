// SPDX-License-Identifier: GPL-3.0-or-later
// Folder change notifications over inotify: each registered window gets WM_FILECHANGEINFO for the
// files created in or written to the folder it watches (not below it), a new watch replacing its
// previous one. A file created is SHCNE_CREATE, a file closed after writing SHCNE_UPDATEITEM, a file
// moved in SHCNE_CREATE then SHCNE_UPDATEITEM, each with the path folder + "/" + name (one that would
// not fit 511 units is not reported); events the kernel dropped are SHCNE_UPDATEDIR with the
// folder's path. Folders made inside are not reported. With SHCNE_RMDIR in the mask, the watched
// folder itself going (removed, moved away, its file system unmounted) is posted once as SHCNE_RMDIR.
#include <cerrno>
#include <map>
#include <set>
#include <string_view>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/extensions.h"
#include "platform/kernel/errno_map.h"
#include "platform/user/layer.h"
#include "platform/user/view.h"

namespace layer {
namespace {

struct Watch {
    int fd = -1;
    void* token = nullptr;
    std::u16string folder;
    DWORD events = 0;
};

std::map<HWND, Watch>& Watches()
{
    static std::map<HWND, Watch> watches;
    return watches;
}

// A notification and the path it points to, freed together.
struct NotifyBlock {
    FILECHANGENOTIFY notify;
    WCHAR path[512];
};

std::set<FILECHANGENOTIFY*>& Live()
{
    static auto* live = new std::set<FILECHANGENOTIFY*>;  // never destroyed, like what it holds
    return *live;
}

FILETIME ToFileTime(const struct timespec& t)
{
    // 100-nanosecond steps since 1601, the epoch of the platform's file times.
    const auto seconds = static_cast<unsigned long long>(t.tv_sec) + 11644473600ULL;
    const unsigned long long ticks = seconds * 10000000ULL + static_cast<unsigned long long>(t.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

void PostChange(HWND hwnd, const std::u16string& path, LONG event)
{
    auto* block = new NotifyBlock{};
    StringCchCopyW(block->path, 512, path.c_str());
    FILECHANGEINFO& info = block->notify.fci;
    block->notify.dwRefCount = 1;
    info.cbSize = sizeof(FILECHANGEINFO);
    info.wEventId = event;
    info.uFlags = SHCNF_PATH;
    info.dwItem1 = reinterpret_cast<DWORD_PTR>(block->path);
    info.dwAttributes = FILE_ATTRIBUTE_NORMAL;
    char narrow[1600];
    struct stat st;
    if (platform::WideToPath(block->path, narrow, sizeof narrow) && stat(narrow, &st) == 0) {
        info.ftModified = ToFileTime(st.st_mtim);
        info.nFileSize = static_cast<DWORD>(st.st_size);
    }
    Live().insert(&block->notify);
    if (!PostMessageW(hwnd, WM_FILECHANGEINFO, 0, reinterpret_cast<LPARAM>(&block->notify)))
        SHChangeNotifyFree(&block->notify);
}

// inotify reports a name inside the watched folder; anything that could lead out of it is dropped.
bool PlainName(const char* name)
{
    if (name[0] == 0 || std::string_view(name) == "." || std::string_view(name) == "..")
        return false;
    return std::string_view(name).find('/') == std::string_view::npos;
}

void ReadEvents(HWND hwnd)
{
    auto it = Watches().find(hwnd);
    if (it == Watches().end())
        return;
    const Watch& watch = it->second;
    alignas(struct inotify_event) char buffer[8192];
    // Thousands of events wait after a burst: a program asked to end does not take them all first.
    while (!QuitSignalPending()) {
        const ssize_t n = read(watch.fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
            if (at > n)
                break;
            if ((ev->mask & IN_Q_OVERFLOW) != 0 && (watch.events & SHCNE_UPDATEDIR) != 0)
                PostChange(hwnd, watch.folder, SHCNE_UPDATEDIR);
            if ((ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0 && (watch.events & SHCNE_RMDIR) != 0) {
                PostChange(hwnd, watch.folder, SHCNE_RMDIR);
                // The folder is gone for good: nothing more will come from this watch.
                DropWatch(hwnd);
                return;
            }
            if (ev->len == 0 || (ev->mask & IN_ISDIR) != 0 || !PlainName(ev->name))
                continue;
            WCHAR name[256];
            if (!platform::PathToWide(ev->name, name, 256))
                continue;
            std::u16string path = watch.folder;
            if (path.empty() || path.back() != u'/')
                path.push_back(u'/');
            path += name;
            if (path.size() >= 512)
                continue;
            if ((ev->mask & (IN_CREATE | IN_MOVED_TO)) != 0 && (watch.events & SHCNE_CREATE) != 0)
                PostChange(hwnd, path, SHCNE_CREATE);
            if ((ev->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0 && (watch.events & SHCNE_UPDATEITEM) != 0)
                PostChange(hwnd, path, SHCNE_UPDATEITEM);
        }
    }
}

}  // namespace

void DropWatch(HWND hwnd)
{
    auto it = Watches().find(hwnd);
    if (it == Watches().end())
        return;
    view::StopWatching(it->second.token);
    close(it->second.fd);
    Watches().erase(it);
}

void DropNotification(const MSG& msg)
{
    if (msg.message == WM_FILECHANGEINFO)
        SHChangeNotifyFree(reinterpret_cast<FILECHANGENOTIFY*>(msg.lParam));
}

}  // namespace layer

using namespace layer;

BOOL SHChangeNotifyRegister(HWND hwnd, SHCHANGENOTIFYENTRY* entry)
{
    if (Find(hwnd) == nullptr)
        return FALSE;
    if (entry == nullptr || entry->pszWatchDir == nullptr || entry->pszWatchDir[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (entry->fRecursive) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::uint32_t mask = 0;
    if ((entry->dwEventMask & SHCNE_CREATE) != 0)
        mask |= IN_CREATE | IN_MOVED_TO;
    if ((entry->dwEventMask & SHCNE_UPDATEITEM) != 0)
        mask |= IN_CLOSE_WRITE | IN_MOVED_TO;
    if ((entry->dwEventMask & SHCNE_RMDIR) != 0)
        mask |= IN_DELETE_SELF | IN_MOVE_SELF;
    char folder[1600];
    if (mask == 0 || !platform::WideToPath(entry->pszWatchDir, folder, sizeof folder)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        SetLastError(kernel::ErrorFromErrno(errno));
        return FALSE;
    }
    if (inotify_add_watch(fd, folder, mask | IN_ONLYDIR | IN_EXCL_UNLINK) < 0) {
        SetLastError(kernel::ErrorFromErrno(errno));
        close(fd);
        return FALSE;
    }
    DropWatch(hwnd);
    Watch watch;
    watch.fd = fd;
    watch.folder = entry->pszWatchDir;
    watch.events = entry->dwEventMask;
    watch.token = view::WatchReadable(fd, [hwnd] { ReadEvents(hwnd); });
    Watches()[hwnd] = std::move(watch);
    return TRUE;
}

BOOL SHChangeNotifyDeregister(HWND hwnd)
{
    DropWatch(hwnd);
    return TRUE;
}

void SHChangeNotifyFree(FILECHANGENOTIFY* notification)
{
    if (notification == nullptr || Live().erase(notification) == 0)
        return;
    delete reinterpret_cast<NotifyBlock*>(notification);
}
