// SPDX-License-Identifier: GPL-3.0-or-later
// Threads, the recursive mutex and the waits on them.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/kernel/handle_table.h"
#include "platform/kernel/waitable.h"

namespace {

// Waits on the condition for ms milliseconds or for ever; false on time-out.
template <typename Ready>
bool WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, DWORD ms, Ready ready)
{
    // The condition is tested under the lock before blocking, so ms 0 is a plain poll and a
    // spurious wake-up just tests it again. INFINITE has its own branch so that it is not counted
    // as milliseconds.
    if (ms == INFINITE) {
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_for(lock, std::chrono::milliseconds(ms), ready);
}

// Finish sets done_ once and nothing resets it, so a wait that starts after the thread's end
// succeeds at once.
class ThreadObject : public kernel::Waitable {
public:
    DWORD Wait(DWORD ms) override
    {
        std::unique_lock lock(mutex_);
        return WaitUntil(ended_, lock, ms, [this] { return done_; }) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
    void Finish()
    {
        std::lock_guard lock(mutex_);
        done_ = true;
        ended_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
};

// Owned exactly while count_ is above 0. mutex_ guards count_ and owner_ only for short steps and
// is let go while a wait blocks, so the owner can still get into Release.
class MutexObject : public kernel::Waitable {
public:
    explicit MutexObject(bool owned)
    {
        if (owned) {
            owner_ = std::this_thread::get_id();
            count_ = 1;
        }
    }
    DWORD Wait(DWORD ms) override
    {
        std::unique_lock lock(mutex_);
        const auto me = std::this_thread::get_id();
        // The owner must not reach the wait below: only its own Release brings count_ to 0, so it
        // would block itself. Created as owned and waited for once more, the count is 2 and takes
        // two releases.
        if (count_ > 0 && owner_ == me) {
            ++count_;
            return WAIT_OBJECT_0;
        }
        if (!WaitUntil(released_, lock, ms, [this] { return count_ == 0; }))
            return WAIT_TIMEOUT;
        owner_ = me;
        count_ = 1;
        return WAIT_OBJECT_0;
    }
    bool Release()
    {
        std::lock_guard lock(mutex_);
        if (count_ == 0 || owner_ != std::this_thread::get_id())
            return false;
        if (--count_ == 0) {
            owner_ = std::thread::id();
            // Waking one waiter is enough, since only one can take the mutex.
            released_.notify_one();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::thread::id owner_;
    unsigned count_ = 0;
};

std::atomic<DWORD> NextThreadId{1};

} // namespace

HANDLE CreateThread(void*, std::size_t, LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD flags,
                    DWORD* threadId)
{
    if (routine == nullptr || flags != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<ThreadObject>();
    try {
        // The lambda shares ownership, so the object outlives the routine even when nothing else
        // refers to it. The thread is detached: waiters learn of its end from Finish, not from a
        // join.
        std::thread([object, routine, parameter] {
            routine(parameter);
            object->Finish();
        }).detach();
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId != nullptr)
        *threadId = NextThreadId++;
    return kernel::Insert(std::move(object));
}

HANDLE CreateMutexW(void*, BOOL initialOwner, LPCWSTR name)
{
    if (name != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return kernel::Insert(std::make_shared<MutexObject>(initialOwner != FALSE));
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms)
{
    const auto object = kernel::Lookup(h);
    if (object == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    auto* waitable = dynamic_cast<kernel::Waitable*>(object.get());
    if (waitable == nullptr)
        return object->Wait(ms);
    // The count covers the whole call, including a wait that returns without blocking.
    ++waitable->waiters;
    const DWORD result = object->Wait(ms);
    --waitable->waiters;
    return result;
}

BOOL ReleaseMutex(HANDLE h)
{
    const auto mutex = kernel::LookupAs<MutexObject>(h);
    if (mutex == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!mutex->Release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

void Sleep(DWORD ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

DWORD GetTickCount()
{
    // The steady clock ignores changes of the wall time. The cast keeps the low 32 bits, so the
    // count wraps after about 49.7 days; unsigned differences stay right across one wrap.
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

