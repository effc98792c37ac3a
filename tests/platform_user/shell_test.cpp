// SPDX-License-Identifier: GPL-3.0-or-later
// The shell over real files and inotify, the soft-key bar and accelerators from the program's own
// resources, and message boxes on the UI thread and on another one.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/platform_user/user_test_support.h"

using namespace usertesting;
namespace fs = std::filesystem;

namespace {

// Drives real windows and files and checks what comes back from folder watches, the soft-key bar,
// accelerators and message boxes. In the folder tests a Watcher turns incoming notifications into
// a list of changes, so a test touches files first and then takes what was collected. The menu and
// accelerator tests read the WM_COMMAND messages logged by a plain Recorder. The message box tests
// install a hook that answers the box, and put an empty one back before returning because the hook
// refers to their locals.
constexpr UINT TestMessage = WM_APP + 9;

using support::Wide;

// One notification, copied out of the shell's own structure. The path is an owned string because
// that structure is freed as soon as it has been read.
struct Change {
    LONG event;
    std::u16string path;
};

// Collects the notifications the window gets, giving each back as the program does.
class Watcher {
public:
    Watcher()
    {
        // The lambda keeps this, which stays valid because Recorder cannot be copied and so
        // neither can Watcher.
        rec.answer = [this](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
            if (message != WM_FILECHANGEINFO)
                return std::nullopt;
            auto* n = reinterpret_cast<FILECHANGENOTIFY*>(lParam);
            // The path has to be copied before the free on the next line, since dwItem1 points at
            // text that belongs to the notification.
            changes.push_back(Change{n->fci.wEventId, reinterpret_cast<LPCWSTR>(n->fci.dwItem1)});
            SHChangeNotifyFree(n);
            return 0;
        };
        // The hook is set before the window exists, so no notification can arrive ahead of it.
        window = rec.Create();
    }

    // Waits for count notifications, then a little longer for any that should not come.
    std::vector<Change> Take(std::size_t count)
    {
        // The test is >= so that a burst larger than count ends the wait as well. After a time-out
        // the shorter list is returned and the caller's size check reports it.
        usertest::PumpUntil([&] { return changes.size() >= count; }, 3000);
        // With a count of 0 the first condition already holds, and this pause is what gives a
        // stray event time to show up.
        usertest::PumpUntil([] { return false; }, 100);
        std::vector<Change> taken;
        // Swapping leaves changes empty, so the next call counts from zero.
        taken.swap(changes);
        return taken;
    }

    Recorder rec;
    HWND window;
    std::vector<Change> changes;
};

// Replaces the file's content by default, or adds to it with std::ios::app. The stream is closed
// by the time this returns, so the watcher has a finished write to report.
void Write(const fs::path& path, const std::string& text, std::ios::openmode mode = std::ios::trunc)
{
    std::ofstream out(path, std::ios::binary | mode);
    out << text;
}

TEST(FolderWatch, FileEventsBecomeTheShellsCreateAndUpdate)
{
    support::TempFolder source("korvalo-shell");
    support::TempFolder outside("korvalo-shell");
    Watcher watcher;
    std::u16string folder = Wide(source.Path().string());
    // The entry points into folder's buffer, so that string has to outlive it.
    SHCHANGENOTIFYENTRY entry{static_cast<DWORD>(SHCNE_CREATE | SHCNE_UPDATEITEM), folder.data(), FALSE};
    ASSERT_TRUE(SHChangeNotifyRegister(watcher.window, &entry));
    const std::u16string photo = folder + u"/IMG_0001.JPG";

    // The expected list is exact and in order. An empty one means the act must cause no
    // notification.
    struct Case {
        const char* what;
        std::function<void()> act;
        std::vector<Change> expected;
    };
    // The cases share one folder and run in order: "changed again" appends to the file that the
    // first case left there, and so expects an update without a create.
    const std::vector<Case> cases = {
        {"written in chunks and closed",
         [&] {
             std::FILE* f = std::fopen((source.Path() / "IMG_0001.JPG").c_str(), "wb");
             for (int i = 0; i < 3; ++i) {
                 std::fputs("chunk", f);
                 // Flushing pushes the chunks out as three separate writes. One update is still
                 // expected, because it belongs to the close and not to the writes.
                 std::fflush(f);
             }
             std::fclose(f);
         },
         {{SHCNE_CREATE, photo}, {SHCNE_UPDATEITEM, photo}}},
        {"changed again", [&] { Write(source.Path() / "IMG_0001.JPG", "more", std::ios::app); },
         {{SHCNE_UPDATEITEM, photo}}},
        {"moved in",
         [&] {
             Write(outside.Path() / "IMG_0002.JPG", "photo");
             // The rename brings in a finished file in one step, with no open or close inside the
             // watched folder, yet it must look the same as a file written there.
             fs::rename(outside.Path() / "IMG_0002.JPG", source.Path() / "IMG_0002.JPG");
         },
         {{SHCNE_CREATE, folder + u"/IMG_0002.JPG"}, {SHCNE_UPDATEITEM, folder + u"/IMG_0002.JPG"}}},
        {"a folder made, a file inside it", [&] {
             // Neither step may be reported: the new entry is a folder, and the file lies one
             // level below what is watched.
             fs::create_directory(source.Path() / "sub");
             Write(source.Path() / "sub" / "deep.JPG", "x");
         },
         {}},
        {"a name that is not ASCII", [&] { Write(source.Path() / "相片.JPG", "x"); },
         {{SHCNE_CREATE, folder + u"/相片.JPG"}, {SHCNE_UPDATEITEM, folder + u"/相片.JPG"}}},
    };
    for (const Case& c : cases) {
        c.act();
        const std::vector<Change> got = watcher.Take(c.expected.size());
        // Stopping here on a mismatch keeps the loop below from indexing past the end of expected.
        ASSERT_EQ(got.size(), c.expected.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].event, c.expected[i].event) << c.what;
            EXPECT_EQ(got[i].path, c.expected[i].path) << c.what;
        }
    }

    EXPECT_TRUE(SHChangeNotifyDeregister(watcher.window));
    // A new name that would have given a create and an update while the watch was on.
    Write(source.Path() / "IMG_0003.JPG", "x");
    EXPECT_TRUE(watcher.Take(0).empty()) << "no events after the watch ended";
    EXPECT_TRUE(SHChangeNotifyDeregister(watcher.window)) << "ending no watch is fine";
}

TEST(FolderWatch, BadRegistrationsAreRefusedAndPendingNotificationsOfAGoneWindowAreFreed)
{
    support::TempFolder source("korvalo-shell");
    Watcher watcher;
    std::u16string missing = Wide((source.Path() / "missing").string());
    SHCHANGENOTIFYENTRY entry{static_cast<DWORD>(SHCNE_CREATE | SHCNE_UPDATEITEM), missing.data(), FALSE};
    EXPECT_FALSE(SHChangeNotifyRegister(watcher.window, &entry));
    std::u16string folder = Wide(source.Path().string());
    // The same entry is used again with a folder that exists, which leaves fRecursive as the one
    // reason for a refusal.
    entry.pszWatchDir = folder.data();
    entry.fRecursive = TRUE;
    EXPECT_FALSE(SHChangeNotifyRegister(watcher.window, &entry)) << "subfolders are not watched";
    SHChangeNotifyFree(nullptr);

    // Left in the queue when the window goes: the sanitizer build shows they are freed.
    entry.fRecursive = FALSE;
    ASSERT_TRUE(SHChangeNotifyRegister(watcher.window, &entry));
    Write(source.Path() / "A.JPG", "x");
    // PM_NOREMOVE just looks: the notification has to stay queued and undispatched so that it is
    // still pending when the window is destroyed.
    usertest::PumpUntil([] {
        MSG msg;
        return PeekMessageW(&msg, nullptr, WM_FILECHANGEINFO, WM_FILECHANGEINFO, PM_NOREMOVE) != FALSE;
    }, 3000);
    DestroyWindow(watcher.window);
    usertest::PumpUntil([] { return false; }, 100);
    // An entry here would mean the window procedure had received the notification, and the hook
    // would then have freed it.
    EXPECT_TRUE(watcher.changes.empty());
}

TEST(MenuBar, SoftKeysFromTheMenuResourceSendTheirCommands)
{
    Recorder rec;
    // Top 0 and height 300 put the window's lower edge at 300, the value the bar's top is compared
    // with.
    const HWND window = rec.Create(WS_VISIBLE, nullptr, RECT{0, 0, 240, 300});
    SHMENUBARINFO info{};
    info.cbSize = 36;
    info.hwndParent = window;
    // With this flag nToolBarId names a menu resource in hInstRes, and the soft keys are built
    // from that menu.
    info.dwFlags = SHCMBF_HMENU;
    info.nToolBarId = 102;
    info.hInstRes = GetModuleHandleW(nullptr);
    ASSERT_TRUE(SHCreateMenuBar(&info));
    ASSERT_NE(info.hwndMB, nullptr);
    EXPECT_EQ(usertest::SoftKeys(window), (std::vector<std::u16string>{u"Help", u"Settings"}));
    RECT bar{};
    GetWindowRect(info.hwndMB, &bar);
    EXPECT_EQ(bar.top, 300) << "the bar sits right below its window";
    EXPECT_GT(bar.bottom, bar.top);

    rec.seen.clear();
    EXPECT_TRUE(usertest::ChooseMenuCommand(window, 32773));
    EXPECT_TRUE(usertest::ChooseMenuCommand(window, 40002)) << "the item of the pop-up";
    // This id is not in the menu, so the call must fail and add no WM_COMMAND. That is why two
    // commands are expected after three calls.
    EXPECT_FALSE(usertest::ChooseMenuCommand(window, 40000));
    const auto commands = rec.Of(WM_COMMAND);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].wParam, 32773u);
    EXPECT_EQ(commands[1].wParam, 40002u);

    DestroyWindow(info.hwndMB);
    EXPECT_TRUE(usertest::SoftKeys(window).empty());
    // The size is the one input that differs from the call that succeeded, so it must be what
    // causes the refusal.
    info.cbSize = 20;
    EXPECT_FALSE(SHCreateMenuBar(&info));
}

TEST(Accelerators, KeysReachTheQueueAndOnlyExactMatchesBecomeCommands)
{
    Recorder rec;
    const HWND window = rec.Create();
    // The focus is on a child while the table is translated for its parent: key messages carry the
    // button's handle, but the command must arrive at the window.
    const HWND button = Control(u"button", 0, window, 123, RECT{80, 5, 140, 20}, u"Start");
    SetFocus(button);
    const HACCEL table = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(2));
    ASSERT_NE(table, nullptr);
    struct Case {
        int key;
        bool control, shift;
        int command;  // 0: not translated
    };
    // Two exact matches come first, then near misses: Q without Control, Control+Q with Shift
    // added, and Control with a key that has no entry.
    for (const Case& c : {Case{'Q', true, false, 40000}, Case{'A', true, false, 40002}, Case{'Q', false, false, 0},
                          Case{'Q', true, true, 0}, Case{'B', true, false, 0}}) {
        ASSERT_TRUE(usertest::PressKey(button, c.key, c.control, c.shift));
        MSG msg{};
        // The filter takes the key-down alone and leaves the key-up queued for the end of the
        // loop.
        ASSERT_EQ(GetMessageW(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN), TRUE);
        EXPECT_EQ(msg.hwnd, button) << "keys go to the focused control";
        EXPECT_EQ(msg.wParam, static_cast<WPARAM>(c.key));
        // A negative value means the key was down as of the message just retrieved, so this has to
        // follow GetMessageW.
        EXPECT_EQ(GetKeyState(VK_CONTROL) < 0, c.control);
        rec.seen.clear();
        EXPECT_EQ(TranslateAcceleratorW(window, table, &msg), c.command != 0 ? 1 : 0) << c.key;
        if (c.command != 0) {
            ASSERT_EQ(rec.Count(WM_COMMAND, window), 1);
            // The high word 1 marks a command from an accelerator. For Control+Q the value is
            // 65536 + 40000 = 105536.
            EXPECT_EQ(rec.Of(WM_COMMAND)[0].wParam, MAKEWPARAM(c.command, 1));
        }
        MSG up{};
        // Removing the key-up keeps it from piling up in the queue across cases.
        ASSERT_EQ(GetMessageW(&up, nullptr, WM_KEYUP, WM_KEYUP), TRUE);
    }
    DestroyAcceleratorTable(table);
}

TEST(MessageBoxes, BoxOfAnotherThreadBlocksOnlyThatThread)
{
    Recorder rec;
    const HWND owner = rec.Create();
    std::atomic<bool> returned{false};
    std::atomic<int> answer{0};
    std::vector<usertest::ShownMessageBox> seen;
    // Starts as true so that the check at the end also fails if the hook is not run.
    bool ownerEnabledWhileUp = true;
    usertest::SetMessageBoxHook([&](const usertest::ShownMessageBox& box) {
        seen.push_back(box);
        ownerEnabledWhileUp = IsWindowEnabled(owner) != FALSE;
        EXPECT_FALSE(returned) << "the calling thread waits for the answer";
        return IDOK;
    });
    std::thread reader([&] {
        answer = MessageBoxW(owner, u"device failure", u"ERROR", MB_OK | MB_ICONERROR);
        // Set after answer, so once the other thread sees true the answer is final.
        returned = true;
    });
    // Pumping comes before the join because owner belongs to this thread, which has to go on
    // handling messages while the box is up.
    EXPECT_TRUE(usertest::PumpUntil([&] { return returned.load(); }, 5000));
    reader.join();
    usertest::SetMessageBoxHook({});
    EXPECT_EQ(answer, IDOK);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, u"device failure");
    EXPECT_EQ(seen[0].caption, u"ERROR");
    EXPECT_EQ(seen[0].type, MB_OK | MB_ICONERROR);
    EXPECT_FALSE(seen[0].fromUiThread);
    EXPECT_FALSE(ownerEnabledWhileUp) << "modal to its owner";
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST(MessageBoxes, BoxOnTheUiThreadKeepsDispatchingAndGivesTheAnswer)
{
    Recorder rec;
    const HWND window = rec.Create();
    // -1 tells a hook that did not run apart from one that ran before anything was dispatched.
    int dispatchedBeforeAnswer = -1;
    usertest::SetMessageBoxHook([&](const usertest::ShownMessageBox& box) {
        EXPECT_TRUE(box.fromUiThread);
        dispatchedBeforeAnswer = rec.Count(TestMessage);
        return IDCANCEL;
    });
    // Posted before the box opens, so the message is still queued when MessageBoxW starts. The
    // count can reach 1 before the answer only if the box dispatches messages itself.
    PostMessageW(window, TestMessage, 0, 0);
    EXPECT_EQ(MessageBoxW(nullptr, u"source dir & destination dir can't be the same", u"ERROR", MB_OKCANCEL), IDCANCEL);
    usertest::SetMessageBoxHook({});
    EXPECT_EQ(dispatchedBeforeAnswer, 1);
}

}  // namespace
