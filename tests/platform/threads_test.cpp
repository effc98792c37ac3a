// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <atomic>

#include "platform/kernel.h"
#include "platform/testing.h"

namespace {

// Polls until at least count threads are blocked on h, so a test can act knowing that the wait has
// begun. There is no deadline: the loop runs on for as long as the waiters are missing.
void WaitForWaiters(HANDLE h, int count)
{
    while (usertest::KernelWaitersOn(h) < count)
        Sleep(1);
}

// Handed to the threads by address, so it must outlive them. Each test that uses it waits for its
// threads to end before the struct leaves scope.
struct Shared {
    HANDLE mutex;
    // The start value differs from WAIT_OBJECT_0, which is 0, so a thread that never stored a
    // result cannot pass for a successful wait.
    std::atomic<DWORD> waitResult{0xDEAD};
    // 0 stands for a release that succeeded, or for none tried yet.
    std::atomic<DWORD> releaseError{0};
    std::atomic<int> counter{0};
};

} // namespace

TEST(Threads, ThreadHandleWaitEndsWithTheThread)
{
    // Static because a lambda without captures is needed to convert to a thread function. It is
    // reset below because a static keeps its value when the test is repeated in one process.
    static std::atomic<bool> go{false};
    go = false;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, [](LPVOID) -> DWORD {
        while (!go)
            Sleep(1);
        return 0;
    }, nullptr, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    // The thread cannot end before go is set, so this poll must time out however the threads are
    // scheduled.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    go = true;
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    // A finished thread stays signalled: the first wait does not use the signal up.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(Threads, LastErrorIsPerThread)
{
    // Set before the thread starts, so a value shared between threads would show up in seen, and
    // the thread's own error would show up here afterwards.
    SetLastError(ERROR_ACCESS_DENIED);
    static std::atomic<DWORD> seen{0xDEAD};
    HANDLE thread = CreateThread(nullptr, 0, [](LPVOID) -> DWORD {
        seen = GetLastError();
        SetLastError(ERROR_GEN_FAILURE);
        return 0;
    }, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(seen.load(), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Mutex, RecursiveOwnedByOneThread)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    ASSERT_NE(mutex, nullptr);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
    // Two acquisitions by one thread. The second has a zero timeout, so a mutex that is not
    // recursive would fail here instead of hanging.
    ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);

    Shared shared;
    shared.mutex = mutex;
    auto probe = [](LPVOID p) -> DWORD {
        auto* s = static_cast<Shared*>(p);
        // The wait is bounded because the main thread holds the mutex while it waits for this
        // probe to end; an endless wait would deadlock both.
        s->waitResult = WaitForSingleObject(s->mutex, 20);
        if (s->waitResult == WAIT_OBJECT_0)
            ReleaseMutex(s->mutex);
        else
            s->releaseError = ReleaseMutex(s->mutex) ? 0 : GetLastError();
        return 0;
    };
    auto runProbe = [&] {
        HANDLE t = CreateThread(nullptr, 0, probe, &shared, 0, nullptr);
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
    };
    runProbe();
    EXPECT_EQ(shared.waitResult.load(), WAIT_TIMEOUT);
    EXPECT_EQ(shared.releaseError.load(), static_cast<DWORD>(ERROR_NOT_OWNER));

    // Two acquisitions less one release leave one, so the probe must still time out. Only the
    // second release below lets it in.
    EXPECT_TRUE(ReleaseMutex(mutex));
    runProbe();
    EXPECT_EQ(shared.waitResult.load(), WAIT_TIMEOUT) << "still held once";

    EXPECT_TRUE(ReleaseMutex(mutex));
    runProbe();
    EXPECT_EQ(shared.waitResult.load(), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(mutex));
}

TEST(Mutex, CreatedOwnedExcludesOthersUntilReleased)
{
    Shared shared;
    shared.mutex = CreateMutexW(nullptr, TRUE, nullptr);
    auto worker = [](LPVOID p) -> DWORD {
        auto* s = static_cast<Shared*>(p);
        for (int i = 0; i < 1000; ++i) {
            WaitForSingleObject(s->mutex, INFINITE);
            // Load and store are kept apart on purpose: if two workers were ever inside together,
            // one increment would be lost and the total would fall short of 4 x 1000 = 4000. The
            // mutex alone supplies the ordering.
            const int seen = s->counter.load(std::memory_order_relaxed);
            s->counter.store(seen + 1, std::memory_order_relaxed);
            ReleaseMutex(s->mutex);
        }
        return 0;
    };
    HANDLE threads[4];
    for (HANDLE& t : threads)
        t = CreateThread(nullptr, 0, worker, &shared, 0, nullptr);
    // One blocked worker is enough to show that the mutex was reached, and the counter must still
    // be 0 because this thread has owned it since creation.
    WaitForWaiters(shared.mutex, 1);
    EXPECT_EQ(shared.counter.load(), 0);
    ReleaseMutex(shared.mutex);
    for (HANDLE t : threads) {
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
    }
    EXPECT_EQ(shared.counter.load(), 4000);
    CloseHandle(shared.mutex);
}

// The main window closes the fix lock while the reader may be blocked on it.
TEST(Mutex, ClosedWhileAnotherThreadWaits)
{
    static std::atomic<bool> closed{false};
    closed = false;
    Shared shared;
    shared.mutex = CreateMutexW(nullptr, FALSE, nullptr);
    ASSERT_EQ(WaitForSingleObject(shared.mutex, INFINITE), WAIT_OBJECT_0);
    HANDLE waiter = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
        auto* s = static_cast<Shared*>(p);
        s->waitResult = WaitForSingleObject(s->mutex, INFINITE);
        // The waiter now owns the mutex and holds on until the handle is closed, so its release is
        // sure to meet a closed handle.
        while (!closed)
            Sleep(1);
        s->releaseError = ReleaseMutex(s->mutex) ? 0 : GetLastError();
        return 0;
    }, &shared, 0, nullptr);
    // The wait must be running before the handle closes. A wait begun afterwards would fail
    // instead of getting the mutex.
    WaitForWaiters(shared.mutex, 1);
    EXPECT_TRUE(ReleaseMutex(shared.mutex));
    EXPECT_TRUE(CloseHandle(shared.mutex));
    closed = true;
    WaitForSingleObject(waiter, INFINITE);
    CloseHandle(waiter);

    EXPECT_EQ(shared.waitResult.load(), WAIT_OBJECT_0);
    EXPECT_EQ(shared.releaseError.load(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(WaitForSingleObject(shared.mutex, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(shared.mutex));
}

// The object outlives its handle while a wait on it is still running: the sanitizer build catches a
// wait that touches a destroyed mutex.
TEST(Mutex, ClosedWhileHeldAndAWaitIsRunning)
{
    Shared shared;
    shared.mutex = CreateMutexW(nullptr, TRUE, nullptr);
    HANDLE waiter = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
        auto* s = static_cast<Shared*>(p);
        // The owner never releases, so the wait has to run its full time and end in a timeout,
        // although the handle is closed meanwhile.
        s->waitResult = WaitForSingleObject(s->mutex, 100);
        return 0;
    }, &shared, 0, nullptr);
    WaitForWaiters(shared.mutex, 1);
    EXPECT_TRUE(CloseHandle(shared.mutex));
    WaitForSingleObject(waiter, INFINITE);
    CloseHandle(waiter);
    EXPECT_EQ(shared.waitResult.load(), WAIT_TIMEOUT);
}

TEST(Handles, ClosedValuesAreNeverHandedOutAgain)
{
    HANDLE first = CreateMutexW(nullptr, FALSE, nullptr);
    CloseHandle(first);
    HANDLE second = CreateMutexW(nullptr, FALSE, nullptr);
    // A stale handle must not reach a newer object, so the old value keeps failing while the new
    // one works.
    EXPECT_NE(first, second);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    ReleaseMutex(second);
    CloseHandle(second);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
}
