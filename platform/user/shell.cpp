// The handheld shell: the soft-key menu bar, full-screen dialogs, activation and folder change
// notifications over inotify.
#include <cerrno>
#include <set>
#include <string_view>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/kernel/errno_map.h"
#include "platform/resource.h"
#include "platform/user/layer.h"
#include "platform/user/view.h"

namespace layer {
namespace {

constexpr WORD MenuPopup = 0x0010;
constexpr WORD MenuEnd = 0x0080;
constexpr WORD MenuSeparator = 0x0800;

// Assembles a 16-bit value from two bytes, low byte first, so p needs no alignment: 80 00 reads as
// 0x0080. It checks no bounds; callers make sure that two bytes remain.
WORD Word(const BYTE* p)
{
    return static_cast<WORD>(p[0] | p[1] << 8);
}

// One level of a standard menu resource: flags, a command unless it is a pop-up, and the text; a
// pop-up's items follow it. False when the resource ends inside an item.
bool ReadMenuItems(const BYTE* p, std::size_t size, std::size_t* at, std::vector<MenuEntry>* out, int depth)
{
    // Levels 0 to 8 are read, which bounds the recursion when a resource nests pop-ups too deeply.
    if (depth > 8)
        return false;
    for (;;) {
        // Each two-byte read is checked against the size first. A last item OK with command 101
        // takes ten bytes: flags 0x0080, the command 0x0065, two letters and the closing zero.
        if (*at + 2 > size)
            return false;
        const WORD flags = Word(p + *at);
        *at += 2;
        MenuEntry entry;
        entry.popup = (flags & MenuPopup) != 0;
        if (!entry.popup) {
            if (*at + 2 > size)
                return false;
            entry.command = Word(p + *at);
            *at += 2;
        }
        for (;;) {
            if (*at + 2 > size)
                return false;
            const WORD unit = Word(p + *at);
            *at += 2;
            if (unit == 0)
                break;
            entry.text.push_back(static_cast<char16_t>(unit));
        }
        // An item without the separator flag still counts as one if it is no pop-up and has
        // neither command nor text.
        entry.separator = (flags & MenuSeparator) != 0 || (!entry.popup && entry.command == 0 && entry.text.empty());
        // The nested call moves the same offset on, so when it returns, at is just past the
        // pop-up's last item and this level goes on from there.
        if (entry.popup && !ReadMenuItems(p, size, at, &entry.items, depth + 1))
            return false;
        out->push_back(std::move(entry));
        // The end flag is tested only after the item is stored and any pop-up read, because the
        // last item of a level carries it and may itself be a pop-up.
        if ((flags & MenuEnd) != 0)
            return true;
    }
}

// Fills entries from a menu resource. On failure, entries may hold the items read before the
// broken one, so the caller must discard them.
bool LoadMenuEntries(HINSTANCE instance, UINT id, std::vector<MenuEntry>* entries)
{
    HRSRC resource = FindResourceW(instance, MAKEINTRESOURCEW(id), RT_MENU);
    if (resource == nullptr)
        return false;
    const auto* p = static_cast<const BYTE*>(LockResource(LoadResource(instance, resource)));
    const std::size_t size = SizeofResource(instance, resource);
    if (p == nullptr || size < 4 || Word(p) != 0) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    // The second header word counts extra bytes between the four-byte header and the first item: 0
    // puts the items at offset 4, 4 puts them at 8.
    std::size_t at = 4 + Word(p + 2);
    if (at >= size)
        return true;  // a menu without items
    if (!ReadMenuItems(p, size, &at, entries, 0)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

// One window's folder watch. It owns an inotify descriptor of its own, and token is the event
// loop's handle for it; DropWatch releases both. The events field keeps the SHCNE_ bits the
// program asked for, since one inotify event can answer several of them.
struct Watch {
    int fd = -1;
    void* token = nullptr;
    std::u16string folder;
    DWORD events = 0;
};

// Keyed by window, so a window has at most one watch.
std::map<HWND, Watch>& Watches()
{
    static std::map<HWND, Watch> watches;
    return watches;
}

// A notification and the path it points to, freed together.
struct NotifyBlock {
    // Must stay the first member: SHChangeNotifyFree casts a pointer to it back to the whole
    // block.
    FILECHANGENOTIFY notify;
    WCHAR path[512];
};

// Holds the notifications handed out and not yet freed. SHChangeNotifyFree looks here before it
// deletes, so a second free or a foreign pointer does nothing.
std::set<FILECHANGENOTIFY*>& Live()
{
    static auto* live = new std::set<FILECHANGENOTIFY*>;  // never destroyed, like what it holds
    return *live;
}

// Nanoseconds are cut to whole steps, so 250 ns counts as 2. The 64-bit total is then split into
// its low and high halves.
FILETIME ToFileTime(const struct timespec& t)
{
    // 100-nanosecond steps since 1601, the epoch of the platform's file times.
    const auto seconds = static_cast<unsigned long long>(t.tv_sec) + 11644473600ULL;
    const unsigned long long ticks = seconds * 10000000ULL + static_cast<unsigned long long>(t.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Builds a notification and posts it to the window. Once posted, the block lives until
// SHChangeNotifyFree gets its pointer from the message's lParam.
void PostChange(HWND hwnd, const std::u16string& path, LONG event)
{
    auto* block = new NotifyBlock{};
    StringCchCopyW(block->path, 512, path.c_str());
    FILECHANGEINFO& info = block->notify.fci;
    block->notify.dwRefCount = 1;
    info.cbSize = sizeof(FILECHANGEINFO);
    info.wEventId = event;
    info.uFlags = SHCNF_PATH;
    // Points into the block itself, so the path stays valid exactly as long as the notification
    // does.
    info.dwItem1 = reinterpret_cast<DWORD_PTR>(block->path);
    info.dwAttributes = FILE_ATTRIBUTE_NORMAL;
    char narrow[1600];
    struct stat st;
    // A path that is already gone, such as a removed folder, fails here and keeps the zero time
    // and size from the block's initialisation.
    if (WideToPath(block->path, narrow, sizeof narrow) && stat(narrow, &st) == 0) {
        info.ftModified = ToFileTime(st.st_mtim);
        info.nFileSize = static_cast<DWORD>(st.st_size);
    }
    // Must come before the post: the free on the failure path deletes only what is registered
    // here.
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

// Runs when the window's descriptor becomes readable. It reads until the non-blocking descriptor
// has nothing left and turns each inotify event into zero, one or two notifications.
void ReadEvents(HWND hwnd)
{
    auto it = Watches().find(hwnd);
    if (it == Watches().end())
        return;
    const Watch& watch = it->second;
    alignas(struct inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t n = read(watch.fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(struct inotify_event)) <= n;) {
            const auto* ev = reinterpret_cast<const struct inotify_event*>(buffer + at);
            // Moves on before the event is examined, so that every continue below goes to the next
            // one. The name's length is part of the step because records vary in size.
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + ev->len);
            if (at > n)
                break;
            // The kernel's queue overflowed and events were lost, so the program is told that the
            // folder as a whole changed.
            if ((ev->mask & IN_Q_OVERFLOW) != 0 && (watch.events & SHCNE_UPDATEDIR) != 0)
                PostChange(hwnd, watch.folder, SHCNE_UPDATEDIR);
            if ((ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0 && (watch.events & SHCNE_RMDIR) != 0) {
                PostChange(hwnd, watch.folder, SHCNE_RMDIR);
                // The folder is gone for good: nothing more will come from this watch.
                DropWatch(hwnd);
                // DropWatch has erased the entry that watch refers to and closed its descriptor,
                // so the loop must not go on.
                return;
            }
            if (ev->len == 0 || (ev->mask & IN_ISDIR) != 0 || !PlainName(ev->name))
                continue;
            WCHAR name[256];
            if (!PathToWide(ev->name, name, 256))
                continue;
            std::u16string path = watch.folder;
            if (path.empty() || path.back() != u'/')
                path.push_back(u'/');
            path += name;
            // The notification's buffer holds 511 characters and a zero; a longer path would be
            // cut and name something else.
            if (path.size() >= 512)
                continue;
            if ((ev->mask & (IN_CREATE | IN_MOVED_TO)) != 0 && (watch.events & SHCNE_CREATE) != 0)
                PostChange(hwnd, path, SHCNE_CREATE);
            // A file moved into the folder matches both tests, so a program that asked for both
            // events gets a create and then an update.
            if ((ev->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0 && (watch.events & SHCNE_UPDATEITEM) != 0)
                PostChange(hwnd, path, SHCNE_UPDATEITEM);
        }
    }
}

// Accepts a structure size as the handheld's programs state it or as this build lays the structure
// out, where wider pointers can make it larger.
bool GoodSize(DWORD cbSize, std::size_t handheld, std::size_t here)
{
    return cbSize == handheld || cbSize == here;
}

}  // namespace

// Puts the bar directly below its owner at the same width, keeping the bar's height: an owner
// ending at 600 with a bar 40 high gives a bar from 600 to 640.
void PlaceMenuBar(Window& owner)
{
    Window* bar = FindQuiet(owner.menuBar);
    if (bar == nullptr)
        return;
    const int height = bar->rect.bottom - bar->rect.top;
    bar->rect = RECT{owner.rect.left, owner.rect.bottom, owner.rect.right, owner.rect.bottom + height};
    view::Geometry(*bar);
    view::Geometry(owner);
}

// A soft key or menu item was chosen. The command is dropped while the bar or its owner is
// disabled, so it can't reach a window that takes no input.
void MenuCommand(HWND bar, UINT command)
{
    Window* w = FindQuiet(bar);
    if (w == nullptr || w->parent == nullptr || !IsEffectivelyEnabled(*w))
        return;
    if (Window* owner = FindQuiet(w->parent); owner != nullptr && IsEffectivelyEnabled(*owner))
        SendMessageW(w->parent, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

void CaptionOkPressed(HWND hwnd)
{
    Window* w = FindQuiet(hwnd);
    if (w != nullptr && w->captionOk && IsEffectivelyEnabled(*w))
        SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

// The event loop must stop watching before the descriptor is closed, as its number may be reused
// at once. Without a watch this does nothing.
void DropWatch(HWND hwnd)
{
    auto it = Watches().find(hwnd);
    if (it == Watches().end())
        return;
    view::StopWatching(it->second.token);
    close(it->second.fd);
    Watches().erase(it);
}

// Frees what a change message carries; other messages are left alone.
void DropNotification(const MSG& msg)
{
    if (msg.message == WM_FILECHANGEINFO)
        SHChangeNotifyFree(reinterpret_cast<FILECHANGENOTIFY*>(msg.lParam));
}

}  // namespace layer

using namespace layer;

BOOL SHInitExtraControls()
{
    EnsureReady();
    return TRUE;
}

// Gives the top-level window above hwndParent a new menu bar in place of any it has. The resource
// is loaded first, so a bad one leaves the old bar standing.
BOOL SHCreateMenuBar(SHMENUBARINFO* info)
{
    EnsureReady();
    if (info == nullptr || !GoodSize(info->cbSize, 36, sizeof(SHMENUBARINFO))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->hwndMB = nullptr;
    Window* owner = Find(info->hwndParent);
    if (owner == nullptr)
        return FALSE;
    owner = TopLevelOf(owner);
    std::vector<MenuEntry> entries;
    if ((info->dwFlags & SHCMBF_EMPTYBAR) == 0) {
        // Only menu resources are offered; a tool-bar resource has nothing to show here.
        if ((info->dwFlags & SHCMBF_HMENU) == 0) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        if (!LoadMenuEntries(info->hInstRes, info->nToolBarId, &entries))
            return FALSE;
    }
    if (owner->menuBar != nullptr)
        DestroyWindow(owner->menuBar);
    const HWND ownerHandle = owner->handle;
    const int height = view::MenuBarHeight();
    const HWND bar = CreateWindowRecord(0, u"menu_worker", u"", WS_POPUP, owner->rect.left, owner->rect.bottom,
                                        owner->rect.right - owner->rect.left, height, ownerHandle, nullptr,
                                        info->hInstRes, nullptr, [&](Window& w) { w.menu = std::move(entries); });
    if (bar == nullptr)
        return FALSE;
    // The owner is looked up again by handle, because creating a window can run program code that
    // destroys it or make the earlier pointer stale.
    owner = FindQuiet(ownerHandle);
    if (owner == nullptr)
        return FALSE;
    owner->menuBar = bar;
    view::MenuBar(*FindQuiet(bar));
    if ((info->dwFlags & SHCMBF_HIDDEN) == 0)
        ShowWindow(bar, SW_SHOWNA);
    PlaceMenuBar(*owner);
    info->hwndMB = bar;
    return TRUE;
}

BOOL SHInitDialog(SHINITDLGINFO* info)
{
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Window* w = Find(info->hDlg);
    if (w == nullptr || !w->dialog)
        return FALSE;
    if ((info->dwMask & SHIDIM_FLAGS) == 0)
        return TRUE;
    if ((info->dwFlags & SHIDIF_DONEBUTTON) != 0 && !w->captionOk) {
        w->captionOk = true;
        view::Geometry(*w);
    }
    if ((info->dwFlags & (SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIZEDLG)) != 0) {
        w->dialog->fullScreen = true;
        FitToScreen(*w);
    }
    return TRUE;
}

// Remembers the focused control when the window is deactivated and gives it the focus back on
// activation. The program keeps the structure between the two calls.
BOOL SHHandleWMActivate(HWND hwnd, WPARAM wParam, LPARAM, SHACTIVATEINFO* info, DWORD)
{
    if (info == nullptr || !GoodSize(info->cbSize, 12, sizeof(SHACTIVATEINFO)) || Find(hwnd) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (LOWORD(wParam) == WA_INACTIVE) {
        info->fActive = 0;
        const HWND focus = GetFocus();
        // Focus outside this window is not recorded; the control remembered earlier stays.
        if (focus != nullptr && IsDescendant(hwnd, focus))
            info->hwndLastFocus = focus;
    } else {
        info->fActive = 1;
        // The remembered control may have been destroyed meanwhile, so it must still belong to the
        // window.
        if (info->hwndLastFocus != nullptr && IsDescendant(hwnd, info->hwndLastFocus))
            SetFocus(info->hwndLastFocus);
    }
    return TRUE;
}

BOOL SHHandleWMSettingChange(HWND hwnd, WPARAM, LPARAM, SHACTIVATEINFO* info)
{
    if (info == nullptr || !GoodSize(info->cbSize, 12, sizeof(SHACTIVATEINFO)) || Find(hwnd) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

// Watches one folder, not its subfolders, and replaces the window's earlier watch. At least one of
// create, update or remove must be asked for, since the other bits add nothing to the inotify
// mask.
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
    if (mask == 0 || !WideToPath(entry->pszWatchDir, folder, sizeof folder)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        SetLastError(kernel::ErrorFromErrno(errno));
        return FALSE;
    }
    // IN_ONLYDIR makes a path that is not a folder fail here.
    if (inotify_add_watch(fd, folder, mask | IN_ONLYDIR | IN_EXCL_UNLINK) < 0) {
        // The error is taken before close, which may change errno.
        SetLastError(kernel::ErrorFromErrno(errno));
        close(fd);
        return FALSE;
    }
    // The old watch goes only now that the new one stands, so a failed call leaves it working.
    DropWatch(hwnd);
    Watch watch;
    watch.fd = fd;
    watch.folder = entry->pszWatchDir;
    watch.events = entry->dwEventMask;
    // The callback captures the handle and looks the watch up on each call, so it holds no pointer
    // into the map.
    watch.token = view::WatchReadable(fd, [hwnd] { ReadEvents(hwnd); });
    Watches()[hwnd] = std::move(watch);
    return TRUE;
}

BOOL SHChangeNotifyDeregister(HWND hwnd)
{
    DropWatch(hwnd);
    return TRUE;
}

// Takes the pointer out of the live set and deletes the block, path included. The reference count
// is not consulted.
void SHChangeNotifyFree(FILECHANGENOTIFY* notification)
{
    if (notification == nullptr || Live().erase(notification) == 0)
        return;
    delete reinterpret_cast<NotifyBlock*>(notification);
}
