// SPDX-License-Identifier: GPL-3.0-or-later
// The korvalo program itself: one copy per user, the second one only bringing the first forward,
// and --start capturing at once on a replayed receiver.
#include "tests/app/app_test_support.h"
#include "tests/app/process.h"

using namespace apptest;

namespace {

bool FolderIsEmpty(const std::string& folder)
{
    return std::filesystem::is_empty(folder);
}

// Another program's window, which takes the focus away from the first copy.
LRESULT OtherWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class SecondCopy : public MainWindowTest {};

TEST_F(SecondCopy, EndsWithZeroWithoutTouchingSettingsAndBringsTheFirstForward)
{
    // The first copy's focus is on its button when another window takes over.
    const HWND button = StartStopButton();
    SetFocus(button);
    WNDCLASSW otherClass{};
    otherClass.lpfnWndProc = OtherWindow;
    otherClass.lpszClassName = u"KorvaloTestOther";
    ASSERT_NE(RegisterClassW(&otherClass), 0);
    const HWND other = CreateWindowExW(0, u"KorvaloTestOther", u"other", WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                       nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    SetForegroundWindow(other);
    SetFocus(other);
    ASSERT_EQ(GetFocus(), other);

    const std::string ownConfig = folders.Outside();
    Process second({KORVALO_PROGRAM}, {{"XDG_CONFIG_HOME", ownConfig}});
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.WaitPumping(), 0);
    EXPECT_TRUE(FolderIsEmpty(ownConfig)) << "the second copy opened or wrote settings";
    EXPECT_TRUE(PumpUntil([button] { return GetFocus() == button; })) << "the first copy did not come forward";
    EXPECT_TRUE(IsWindow(window));

    DestroyWindow(other);
    UnregisterClassW(u"KorvaloTestOther", nullptr);
}

TEST(TwoCopies, TheSecondRealCopyEndsWithZeroAndTheFirstKeepsRunning)
{
    TestFolders folders;
    StoreSettings("/dev/korvalo-none", folders.Source(), folders.Destination());
    Process first({KORVALO_PROGRAM});
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(PumpUntil([&] { return !first.Running() || FindWindowW(u"KORVALO_MULTI", u"Korvalo") != nullptr; }));
    ASSERT_TRUE(first.Running());

    Process second({KORVALO_PROGRAM}, {{"XDG_CONFIG_HOME", folders.Outside()}});
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.WaitPumping(), 0);
    EXPECT_EQ(second.ErrorText(), "Korvalo is already running; its window was brought to the front.\n");
    EXPECT_TRUE(FolderIsEmpty(folders.Outside()));
    EXPECT_TRUE(first.Running());
    first.Terminate();
}

TEST(ProgramStartOption, StartCapturesAtOnceOnAReplayedReceiver)
{
    TestFolders folders;
    Process replay({KORVALO_NMEA_REPLAY, "--rate", "20"});
    ASSERT_TRUE(replay.Started());
    const std::string port = replay.NextLine();
    ASSERT_FALSE(port.empty());
    StoreSettings(port, folders.Source(), folders.Destination());

    Process korvalo({KORVALO_PROGRAM, "--start"});
    ASSERT_TRUE(korvalo.Started());
    // Photos keep coming until one is tagged: the first may arrive before the first fix.
    std::vector<double> fix;
    for (int photo = 1; photo <= 40 && fix.empty() && korvalo.Running(); ++photo) {
        const std::string name = "IMG_" + std::to_string(1000 + photo) + ".JPG";
        ASSERT_TRUE(WriteBytes(folders.Outside() + "/" + name, PhotoBytes()));
        std::filesystem::rename(folders.Outside() + "/" + name, folders.Source() + "/" + name);
        for (int wait = 0; wait < 10 && fix.empty(); ++wait) {
            Sleep(50);
            fix = ExifToolFix(folders.Destination() + "/" + name);
        }
    }
    ASSERT_EQ(fix.size(), 3u) << "no photo came out tagged";
    // The replay's built-in walk stays near 47°23.42' N, 8°32.51' E.
    EXPECT_NEAR(fix[0], 47.39, 0.01);
    EXPECT_NEAR(fix[1], 8.54, 0.01);
    EXPECT_TRUE(korvalo.Running());
    korvalo.Terminate();
    replay.Terminate();
}

}  // namespace
