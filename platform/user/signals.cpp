// SIGTERM, SIGINT and SIGHUP close the program's top-level windows as Ctrl+Q does, so a
// `systemctl stop`, a logout or Ctrl+C in a terminal ends it the orderly way. The handler only
// writes a byte into a pipe; the UI thread reads it in its event loop and posts WM_CLOSE.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/user/layer.h"
#include "platform/user/view.h"

namespace layer {
namespace {

int WakeFds[2] = {-1, -1};

extern "C" void OnQuitSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(WakeFds[1], &byte, 1);
    errno = saved;
}

// With no window to close, the message loop is ended directly.
void CloseTopLevelWindows()
{
    char bytes[64];
    while (read(WakeFds[0], bytes, sizeof bytes) > 0) {
    }
    bool posted = false;
    for (HWND hwnd : AllWindows()) {
        const Window* w = FindQuiet(hwnd);
        if (w != nullptr && !w->child && !w->destroying && w->kind == Kind::Custom)
            posted = PostMessageW(hwnd, WM_CLOSE, 0, 0) != FALSE || posted;
    }
    if (!posted)
        PostQuitMessage(0);
}

}  // namespace

void WatchQuitSignals()
{
    if (WakeFds[0] >= 0 || pipe2(WakeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    view::WatchReadable(WakeFds[0], CloseTopLevelWindows);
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
