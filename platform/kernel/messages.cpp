// SPDX-License-Identifier: GPL-3.0-or-later
// Posted messages: one queue for the process.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/kernel/message_queue.h"

namespace {

// Keeps posted window messages in one process-wide queue behind a single mutex. PostMessageW
// appends at the back, wakes the waiters and then calls the wake hook. PeekMessageW and
// WaitPostedMessage both search from the front, so messages that pass a filter come out in posting
// order and the others stay queued.
struct Queue {
    std::mutex lock;
    std::condition_variable posted;
    std::deque<MSG> messages;
};

Queue& Posted()
{
    static Queue* queue = new Queue; // never destroyed: detached threads may post during exit
    return *queue;
}

std::atomic<void (*)()> Wake{nullptr};

bool Matches(const MSG& m, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (hwnd != nullptr && m.hwnd != hwnd)
        return false;
    // Only two zeros switch the range off: 0 and 5 is a real range that admits messages 0 to 5.
    return (filterMin == 0 && filterMax == 0) || (m.message >= filterMin && m.message <= filterMax);
}

// Copies out the first match, removing it when asked; the caller holds the queue's lock.
bool Take(Queue& q, MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, bool remove)
{
    for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
        if (Matches(*it, hwnd, filterMin, filterMax)) {
            *msg = *it;
            if (remove)
                q.messages.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (hwnd == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Queue& q = Posted();
    {
        std::lock_guard guard(q.lock);
        q.messages.push_back(MSG{hwnd, message, wParam, lParam});
    }
    // Waiters may have different filters, so waking just one could pick a thread this message does
    // not match.
    q.posted.notify_all();
    // The queue's lock is already released here, so the hook may peek at the queue on this thread
    // without deadlocking.
    if (auto wake = Wake.load())
        wake();
    return TRUE;
}

BOOL PeekMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove)
{
    Queue& q = Posted();
    std::lock_guard guard(q.lock);
    return Take(q, msg, hwnd, filterMin, filterMax, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WaitPostedMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, DWORD ms)
{
    Queue& q = Posted();
    std::unique_lock guard(q.lock);
    // The test itself takes the message under the lock, so no other thread can grab it between the
    // match and the return.
    auto ready = [&] { return Take(q, msg, hwnd, filterMin, filterMax, true); };
    if (ms == INFINITE) {
        q.posted.wait(guard, ready);
        return TRUE;
    }
    return q.posted.wait_for(guard, std::chrono::milliseconds(ms), ready) ? TRUE : FALSE;
}

void SetPostedMessageWake(void (*wake)())
{
    Wake = wake;
}
