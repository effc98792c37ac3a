// SPDX-License-Identifier: GPL-3.0-or-later
// Finding and raising the main window of another running copy: every top-level window of the
// program's own classes listens on a socket in a folder only this user can enter, and a second
// copy asks there. A folder, socket or peer of another user is never trusted. The window also holds
// a lock in the settings folder, so that a copy with another runtime folder (another session, a
// service beside a desktop login) still finds it, though it cannot raise it.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/extensions.h"
#include "platform/user/layer.h"
#include "platform/user/view.h"

namespace layer {
namespace {

constexpr int ReplyTimeoutMs = 1000;

struct Listener {
    int fd = -1;
    void* token = nullptr;
    std::string path;
    int lockFd = -1;
};

std::map<HWND, Listener>& Listeners()
{
    static std::map<HWND, Listener> listeners;
    return listeners;
}

// $XDG_RUNTIME_DIR/korvalo, or /tmp/korvalo-UID: made owner-only when missing, refused when it is
// not a real folder of this user's that nobody else may enter.
bool RendezvousFolder(std::string* folder)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string dir = runtime != nullptr && runtime[0] == '/' ? std::string(runtime) + "/korvalo"
                                                              : "/tmp/korvalo-" + std::to_string(getuid());
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
        return false;
    *folder = std::move(dir);
    return true;
}

bool Utf8(const std::u16string& text, std::string* out)
{
    std::string buffer(text.size() * 3 + 1, '\0');
    if (!platform::WideToUtf8(text.c_str(), buffer.data(), buffer.size()))
        return false;
    buffer.resize(std::strlen(buffer.c_str()));
    *out = std::move(buffer);
    return out->find_first_of("\t\n") == std::string::npos;
}

// The settings folder, made owner-only when missing.
bool SettingsFolder(std::string* folder)
{
    WCHAR store[MAX_PATH];
    char narrow[platform::kBytePathCapacity];
    if (!platform::GetRegistryFile(store, MAX_PATH) || !platform::WideToPath(store, narrow, sizeof narrow))
        return false;
    std::string dir = narrow;
    dir.erase(dir.rfind('/'));
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    *folder = std::move(dir);
    return true;
}

// One socket and one lock per class and title; the class is folded to lower case as class names
// compare so.
bool WindowKey(const std::u16string& cls, const std::u16string& title, std::uint64_t* key)
{
    std::string c;
    std::string t;
    if (!Utf8(cls, &c) || !Utf8(title, &t))
        return false;
    for (char& ch : c)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    std::uint64_t hash = 1469598103934665603ULL;
    for (char ch : c + '\n' + t) {
        hash ^= static_cast<unsigned char>(ch);
        hash *= 1099511628211ULL;
    }
    *key = hash;
    return true;
}

bool SocketPath(const std::u16string& cls, const std::u16string& title, std::string* path)
{
    std::string folder;
    std::uint64_t key = 0;
    if (!RendezvousFolder(&folder) || !WindowKey(cls, title, &key))
        return false;
    char name[40];
    std::snprintf(name, sizeof name, "/window-%016llx", static_cast<unsigned long long>(key));
    *path = folder + name;
    return path->size() < sizeof(sockaddr_un::sun_path);
}

// The lock is a shared (read) lock of one byte of the settings folder, at an offset that is the
// window's key: it leaves no file behind, and the kernel drops it when the process ends.
int OpenLockRange(const std::u16string& cls, const std::u16string& title, flock* range)
{
    std::string folder;
    std::uint64_t key = 0;
    if (!SettingsFolder(&folder) || !WindowKey(cls, title, &key))
        return -1;
    *range = flock{};
    range->l_whence = SEEK_SET;
    range->l_start = static_cast<off_t>(key >> 2);
    range->l_len = 1;
    return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// The window's lock, held until the window goes; -1 when it cannot be had.
int TakeLock(const std::u16string& cls, const std::u16string& title)
{
    flock range;
    const int fd = OpenLockRange(cls, title, &range);
    range.l_type = F_RDLCK;
    if (fd >= 0 && fcntl(fd, F_OFD_SETLK, &range) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Whether a window of this class and title holds its lock in the settings folder: a write lock
// there would conflict with it.
bool LockHeld(const std::u16string& cls, const std::u16string& title)
{
    flock range;
    const int fd = OpenLockRange(cls, title, &range);
    if (fd < 0)
        return false;
    range.l_type = F_WRLCK;
    const bool held = fcntl(fd, F_OFD_GETLK, &range) == 0 && range.l_type != F_UNLCK;
    close(fd);
    return held;
}

sockaddr_un Address(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

bool PeerIsMe(int fd)
{
    ucred peer{};
    socklen_t length = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid();
}

// Reads one line of at most 1 KiB within the time-out.
bool ReadLine(int fd, std::string* line)
{
    line->clear();
    char c;
    while (line->size() < 1024) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ReplyTimeoutMs) <= 0)
            return false;
        const ssize_t n = read(fd, &c, 1);
        if (n <= 0)
            return false;
        if (c == '\n')
            return true;
        line->push_back(c);
    }
    return false;
}

bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Asks the copy listening at path; the answer line, or empty when none came.
std::string Ask(const std::string& path, const std::string& request)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid())
        return {};
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    std::string reply;
    const sockaddr_un address = Address(path);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || !PeerIsMe(fd) ||
        !WriteAll(fd, request) || !ReadLine(fd, &reply))
        reply.clear();
    close(fd);
    return reply;
}

std::string Request(const char* verb, const std::u16string& cls, const std::u16string& title)
{
    std::string c;
    std::string t;
    if (!Utf8(cls, &c) || !Utf8(title, &t))
        return {};
    return std::string(verb) + '\t' + c + '\t' + t + '\n';
}

bool Matches(const Window& w, LPCWSTR cls, LPCWSTR title)
{
    return (cls == nullptr || _wcsicmp(w.cls->name.c_str(), cls) == 0) && (title == nullptr || w.text == title);
}

void Answer(HWND hwnd, int client)
{
    std::string line;
    if (!PeerIsMe(client) || !ReadLine(client, &line))
        return;
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = tab1 == std::string::npos ? std::string::npos : line.find('\t', tab1 + 1);
    Window* w = FindQuiet(hwnd);
    if (tab2 == std::string::npos || w == nullptr) {
        WriteAll(client, "no\n");
        return;
    }
    const std::string verb = line.substr(0, tab1);
    WCHAR cls[512];
    WCHAR title[512];
    if (!platform::Utf8ToWide(line.substr(tab1 + 1, tab2 - tab1 - 1).c_str(), cls, 512) ||
        !platform::Utf8ToWide(line.substr(tab2 + 1).c_str(), title, 512) || !Matches(*w, cls, title)) {
        WriteAll(client, "no\n");
        return;
    }
    if (verb == "find") {
        WriteAll(client, "yes\n");
    } else if (verb == "raise") {
        WriteAll(client, "ok\n");
        SetForegroundWindow(hwnd);
    } else {
        WriteAll(client, "no\n");
    }
}

void Accept(HWND hwnd)
{
    auto it = Listeners().find(hwnd);
    if (it == Listeners().end())
        return;
    for (;;) {
        const int client = accept4(it->second.fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        Answer(hwnd, client);
        close(client);
        if ((it = Listeners().find(hwnd)) == Listeners().end())
            return;
    }
}

Window* RemoteFor(const std::u16string& cls, const std::u16string& title)
{
    for (HWND hwnd : AllWindows()) {
        Window* w = FindQuiet(hwnd);
        if (w != nullptr && w->kind == Kind::Remote && w->remoteClass == cls && w->remoteTitle == title)
            return w;
    }
    Window& w = NewWindow();
    w.kind = Kind::Remote;
    w.cls = std::make_shared<WindowClass>();
    w.cls->name = cls;
    w.cls->kind = Kind::Remote;
    w.remoteClass = cls;
    w.remoteTitle = title;
    w.text = title;
    return &w;
}

}  // namespace

void StartListening(Window& w)
{
    if (w.text.empty())
        return;
    for (auto& [hwnd, listener] : Listeners()) {
        Window* other = FindQuiet(hwnd);
        if (other != nullptr && _wcsicmp(other->cls->name.c_str(), w.cls->name.c_str()) == 0 && other->text == w.text)
            return;
    }
    std::string path;
    if (!SocketPath(w.cls->name, w.text, &path))
        return;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        // Another user's file, or anything but a socket, is left alone; a live copy keeps its socket.
        if (!S_ISSOCK(st.st_mode) || st.st_uid != getuid())
            return;
        if (!Ask(path, Request("find", w.cls->name, w.text)).empty())
            return;
        unlink(path.c_str());
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    const sockaddr_un address = Address(path);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return;
    }
    const HWND hwnd = w.handle;
    Listener listener;
    listener.lockFd = TakeLock(w.cls->name, w.text);
    listener.fd = fd;
    listener.path = path;
    listener.token = view::WatchReadable(fd, [hwnd] { Accept(hwnd); });
    Listeners()[hwnd] = std::move(listener);
}

void StopListening(HWND hwnd)
{
    auto it = Listeners().find(hwnd);
    if (it == Listeners().end())
        return;
    view::StopWatching(it->second.token);
    close(it->second.fd);
    unlink(it->second.path.c_str());
    if (it->second.lockFd >= 0)
        close(it->second.lockFd);
    Listeners().erase(it);
}

}  // namespace layer

using namespace layer;

HWND FindWindowW(LPCWSTR className, LPCWSTR windowName)
{
    EnsureReady();
    for (HWND hwnd : AllWindows()) {
        Window* w = FindQuiet(hwnd);
        if (w != nullptr && !w->child && !w->destroying && (w->kind == Kind::Custom || w->kind == Kind::Dialog) &&
            Matches(*w, className, windowName))
            return hwnd;
    }
    if (className == nullptr || windowName == nullptr)
        return nullptr;
    const std::u16string cls = className;
    const std::u16string title = windowName;
    std::string path;
    if ((!SocketPath(cls, title, &path) || Ask(path, Request("find", cls, title)) != "yes") && !LockHeld(cls, title))
        return nullptr;
    return RemoteFor(cls, title)->handle;
}

BOOL SetForegroundWindow(HWND hwnd)
{
    // The lowest bit only asks for owned windows to come along, which they always do here.
    hwnd = reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(hwnd) & ~std::uintptr_t{1});
    Window* w = Find(hwnd);
    if (w == nullptr)
        return FALSE;
    if (w->kind == Kind::Remote) {
        const std::u16string cls = w->remoteClass;
        const std::u16string title = w->remoteTitle;
        std::string path;
        return SocketPath(cls, title, &path) && Ask(path, Request("raise", cls, title)) == "ok" ? TRUE : FALSE;
    }
    Window* top = TopLevelOf(w);
    if (top == nullptr)
        return FALSE;
    const HWND topHandle = top->handle;
    Activate(top);
    if ((top = FindQuiet(topHandle)) != nullptr)
        view::Raise(*top);
    return TRUE;
}
