// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "platform/kernel/message_box.h"
#include "platform/kernel/message_queue.h"
#include "platform/testing.h"

namespace {

// Turns a number into a handle that stands for no real window. The tests use separate numbers, so
// a message left behind by one is not picked up by another's filter.
HWND Window(std::uintptr_t n)
{
    return reinterpret_cast<HWND>(n);
}

// What one thread gets through its single pointer argument: the target and the first of its
// message numbers.
struct Poster {
    HWND hwnd;
    UINT first;
};

} // namespace

TEST(PostedMessages, EachThreadsMessagesArriveInOrder)
{
    const HWND target = Window(0x1100);
    // The bases lie 0x1000 apart and each thread posts 200 numbers, so the ranges do not overlap
    // and a number tells who posted it. The threads keep pointers into this array, so it has to
    // outlive them.
    Poster posters[3] = {{target, 0x8000}, {target, 0x9000}, {target, 0xA000}};
    HANDLE threads[3];
    for (int i = 0; i < 3; ++i) {
        threads[i] = CreateThread(nullptr, 0, [](LPVOID p) -> DWORD {
            const auto* poster = static_cast<Poster*>(p);
            for (UINT n = 0; n < 200; ++n)
                PostMessageW(poster->hwnd, poster->first + n, n, -static_cast<LPARAM>(n));
            return 0;
        }, &posters[i], 0, nullptr);
    }
    UINT next[3] = {0, 0, 0};
    MSG msg;
    // Three threads times 200 messages. How the threads interleave is left open; next holds the
    // place reached in each one's own sequence.
    for (int received = 0; received < 600; ++received) {
        ASSERT_TRUE(WaitPostedMessage(&msg, target, 0, 0, 10000));
        // For example 0x9005 gives 0x1005 / 0x1000 = 1. A number below 0x8000 wraps to a large
        // value and fails the check against 3.
        const int from = static_cast<int>((msg.message - 0x8000) / 0x1000);
        ASSERT_GE(from, 0);
        ASSERT_LT(from, 3);
        EXPECT_EQ(msg.message, posters[from].first + next[from]);
        EXPECT_EQ(msg.wParam, next[from]);
        EXPECT_EQ(msg.lParam, -static_cast<LPARAM>(next[from]));
        ++next[from];
    }
    for (HANDLE t : threads) {
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
    }
    // Nothing may be left over, which would mean a message was delivered twice.
    EXPECT_FALSE(PeekMessageW(&msg, target, 0, 0, PM_REMOVE));
}

TEST(PostedMessages, PeekFiltersByWindowAndRange)
{
    const HWND a = Window(0x1200);
    const HWND b = Window(0x1204);
    // Without a window there is nobody to deliver to, so the post is refused.
    EXPECT_FALSE(PostMessageW(nullptr, WM_APP, 0, 0));
    ASSERT_TRUE(PostMessageW(a, WM_APP, 1, 0));
    ASSERT_TRUE(PostMessageW(b, WM_APP + 1, 2, 0));
    ASSERT_TRUE(PostMessageW(a, WM_APP + 1, 3, 0));

    MSG msg;
    // The range passes over the older message of the same window, whose number is WM_APP, and
    // finds the one with wParam 3. PM_NOREMOVE leaves it there for the last peek.
    ASSERT_TRUE(PeekMessageW(&msg, a, WM_APP + 1, WM_APP + 1, PM_NOREMOVE));
    EXPECT_EQ(msg.wParam, 3u);
    ASSERT_TRUE(PeekMessageW(&msg, b, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, b);
    EXPECT_EQ(msg.wParam, 2u);
    EXPECT_FALSE(PeekMessageW(&msg, b, 0, 0, PM_REMOVE));
    // The filtered look has not changed the order: the older message still comes first.
    ASSERT_TRUE(PeekMessageW(&msg, a, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 1u);
    ASSERT_TRUE(PeekMessageW(&msg, a, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
    // With a wait of 0 an empty queue answers at once.
    EXPECT_FALSE(WaitPostedMessage(&msg, a, 0, 0, 0));
}

TEST(PostedMessages, WakeRunsOnceTheMessageIsQueued)
{
    // The hook captures nothing and runs on the posting thread, so what it notes must be static.
    // The values outlive the test, hence the reset of wakes for a repeated run.
    static std::atomic<int> wakes{0};
    static std::atomic<bool> visibleWhenWoken{false};
    wakes = 0;
    SetPostedMessageWake([] {
        MSG peeked;
        // Were the hook called before the message was queued, this peek would find nothing and a
        // woken thread could go back to sleep without it.
        visibleWhenWoken = PeekMessageW(&peeked, Window(0x1300), 0, 0, PM_NOREMOVE) != FALSE;
        ++wakes;
    });
    HANDLE poster = CreateThread(nullptr, 0, [](LPVOID) -> DWORD {
        PostMessageW(Window(0x1300), WM_APP, 0, 0);
        return 0;
    }, nullptr, 0, nullptr);
    WaitForSingleObject(poster, INFINITE);
    CloseHandle(poster);
    SetPostedMessageWake(nullptr);
    EXPECT_EQ(wakes.load(), 1);
    EXPECT_TRUE(visibleWhenWoken.load());
    MSG msg;
    // The peek in the hook did not remove the message, so even a wait without limit returns
    // immediately.
    EXPECT_TRUE(WaitPostedMessage(&msg, Window(0x1300), 0, 0, INFINITE));
}

TEST(MessageBox, HookRecordsAndAnswersFromAnyThread)
{
    static std::atomic<int> upCount{0};
    upCount = 0;
    // The answer is IDCANCEL, which an MB_OK box offers no button for, so it can come from the
    // hook alone and not from a default.
    usertest::RecordMessageBoxes(IDCANCEL, [](const usertest::ShownMessageBox& box) {
        EXPECT_EQ(std::u16string(box.caption), u"ERROR");
        ++upCount;
    });
    static std::atomic<int> answer{0};
    HANDLE thread = CreateThread(nullptr, 0, [](LPVOID) -> DWORD {
        answer = MessageBoxW(nullptr, u"failed to open com port", u"ERROR", MB_OK);
        return 0;
    }, nullptr, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_EQ(MessageBoxW(Window(0x1400), u"second", u"ERROR", MB_OK | MB_ICONERROR), IDCANCEL);

    EXPECT_EQ(answer.load(), IDCANCEL);
    EXPECT_EQ(upCount.load(), 2);
    // Asserted, since the look-ups of entries 0 and 1 below depend on it.
    ASSERT_EQ(usertest::MessageBoxesSeen(), 2);
    usertest::ShownMessageBox box;
    ASSERT_TRUE(usertest::GetMessageBoxSeen(0, &box));
    EXPECT_EQ(std::u16string(box.text), u"failed to open com port");
    EXPECT_EQ(box.type, MB_OK);
    EXPECT_EQ(box.owner, nullptr);
    ASSERT_TRUE(usertest::GetMessageBoxSeen(1, &box));
    EXPECT_EQ(box.type, MB_OK | MB_ICONERROR);
    EXPECT_EQ(box.owner, Window(0x1400));
    EXPECT_FALSE(usertest::GetMessageBoxSeen(2, &box));
    // Setting an empty hook also clears the record, so later tests start from none.
    usertest::SetMessageBoxHook({});
    EXPECT_EQ(usertest::MessageBoxesSeen(), 0);
}

TEST(MessageBox, PresenterThenStandardErrorWithoutHook)
{
    // The presenter's answer depends on the text, which shows that the text reaches it and that
    // its result is passed back.
    SetMessageBoxPresenter([](HWND, LPCWSTR text, LPCWSTR, UINT) {
        return std::u16string(text) == u"ask" ? IDCANCEL : IDOK;
    });
    EXPECT_EQ(MessageBoxW(nullptr, u"ask", u"ERROR", MB_OK), IDCANCEL);
    // With neither hook nor presenter the box falls back to standard error.
    SetMessageBoxPresenter(nullptr);

    // Text still buffered from before must go out now, or it would land in the capture file.
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    // Keeps the real standard error for putting back. No assertion may leave the test before that
    // is done, or later output would vanish into the capture file.
    const int saved = dup(fileno(stderr));
    dup2(fileno(capture), fileno(stderr));
    const int result = MessageBoxW(nullptr, u"failed to open com port \u00e9", u"ERROR", MB_OK);
    // Flushed while the descriptor still points to the capture; afterwards the text would go to
    // the real standard error.
    std::fflush(stderr);
    dup2(saved, fileno(stderr));
    close(saved);

    EXPECT_EQ(result, IDOK);
    std::rewind(capture);
    // Zeroed, and read with one byte to spare, so the text is terminated whatever its length.
    char text[128] = {};
    std::fread(text, 1, sizeof text - 1, capture);
    std::fclose(capture);
    EXPECT_STREQ(text, "ERROR: failed to open com port \xc3\xa9\n");
}
