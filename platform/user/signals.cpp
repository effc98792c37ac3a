// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM, SIGINT and SIGHUP close the program's top-level windows as Ctrl+Q does, so a
// `systemctl stop`, a logout or Ctrl+C in a terminal ends it the orderly way. The handler only
// sets a flag and writes a byte into a pipe that wakes the UI thread; the message loop sees the flag
// before it takes its next message, so that the close goes ahead of whatever is queued.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/user/layer.h"
#include "platform/user/view.h"

namespace layer {
namespace {

int WakeFds[2] = {-1, -1};
std::atomic<bool> QuitSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets it");

extern "C" void OnQuitSignal(int)
{
    const int saved = errno;
    QuitSignalled.store(true);
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(WakeFds[1], &byte, 1);
    errno = saved;
}

void DrainWakes()
{
    char bytes[64];
    while (read(WakeFds[0], bytes, sizeof bytes) > 0) {
    }
}

}  // namespace

bool QuitSignalPending()
{
    return QuitSignalled.load();
}

// With no window to close, the message loop is ended directly.
void CloseWindowsOnQuitSignal()
{
    if (!QuitSignalled.exchange(false))
        return;
    std::vector<HWND> closing;
    for (HWND hwnd : AllWindows()) {
        const Window* w = FindQuiet(hwnd);
        if (w != nullptr && !w->child && !w->destroying && w->kind == Kind::Custom)
            closing.push_back(hwnd);
    }
    for (HWND hwnd : closing)
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
    if (closing.empty())
        PostQuitMessage(0);
}

void WatchQuitSignals()
{
    if (WakeFds[0] >= 0 || pipe2(WakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    view::WatchReadable(WakeFds[0], DrainWakes);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction action {};
        // A signal ignored at start (nohup, a background job) stays ignored.
        if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN)
            continue;
        action = {};
        action.sa_handler = OnQuitSignal;
        sigemptyset(&action.sa_mask);
        // A second signal of the same kind ends the process at once, for a program that hangs.
        action.sa_flags = SA_RESTART | SA_RESETHAND;
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace layer
