// SPDX-License-Identifier: GPL-3.0-or-later
// Timers over timerfd, read on the UI thread's event loop. Expirations that come while a WM_TIMER
// still waits are folded into it, as Win32 folds them.
#include <sys/timerfd.h>
#include <unistd.h>

#include <map>
#include <utility>

#include "platform/user/layer.h"
#include "platform/user/view.h"

namespace layer {
namespace {

struct Timer {
    int fd = -1;
    void* token = nullptr;
};

// Keyed by window and then id, which keeps a window's timers next to each other for
// KillWindowTimers.
std::map<std::pair<HWND, UINT_PTR>, Timer>& Timers()
{
    static std::map<std::pair<HWND, UINT_PTR>, Timer> timers;
    return timers;
}

void Expired(HWND hwnd, UINT_PTR id)
{
    const auto it = Timers().find({hwnd, id});
    if (it == Timers().end())
        return;
    std::uint64_t expirations = 0;
    // The read resets the descriptor, which would otherwise stay readable and wake the loop again.
    // The count is not used: three missed periods still give one message.
    if (read(it->second.fd, &expirations, sizeof expirations) != static_cast<ssize_t>(sizeof expirations))
        return;
    MSG waiting;
    if (!PeekMessageW(&waiting, hwnd, WM_TIMER, WM_TIMER, PM_NOREMOVE) || waiting.wParam != id)
        PostMessageW(hwnd, WM_TIMER, id, 0);
}

// Stops the watching before closing, so the event loop never holds a closed descriptor.
void Remove(std::map<std::pair<HWND, UINT_PTR>, Timer>::iterator it)
{
    view::StopWatching(it->second.token);
    close(it->second.fd);
    Timers().erase(it);
}

}  // namespace

void KillWindowTimers(HWND hwnd)
{
    // Id 0 is the lowest key a window can have. The iterator steps on before Remove erases its
    // entry.
    for (auto it = Timers().lower_bound({hwnd, 0}); it != Timers().end() && it->first.first == hwnd;)
        Remove(it++);
}

}  // namespace layer

using namespace layer;

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC procedure)
{
    if (hwnd == nullptr || Find(hwnd) == nullptr || procedure != nullptr || elapse == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Setting an existing id replaces that timer; overwriting its entry instead would leak the
    // descriptor.
    KillTimer(hwnd, id);
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (fd < 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    // Splits milliseconds into seconds and nanoseconds: 1500 gives 1 and 500000000. The same value
    // serves as first delay and as interval.
    const timespec period{static_cast<time_t>(elapse / 1000), static_cast<long>(elapse % 1000) * 1000000L};
    const itimerspec every{period, period};
    timerfd_settime(fd, 0, &every, nullptr);
    Timers()[{hwnd, id}] = Timer{fd, view::WatchReadable(fd, [hwnd, id] { Expired(hwnd, id); })};
    return id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    const auto it = Timers().find({hwnd, id});
    if (it == Timers().end())
        return FALSE;
    Remove(it);
    return TRUE;
}
