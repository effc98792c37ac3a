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

// A locale of decimal commas (de_DE) made with localedef in folder; false where the machine has no
// locale sources.
bool MakeCommaLocale(const std::string& folder)
{
    const std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// In the user's locale too, a decimal comma one among them, the copy gets the receiver's fix to the
// digit and the track keeps GPX's decimal points.
TEST(ProgramStartOption, StartCapturesAtOnceOnAReplayedReceiver)
{
    for (const bool comma : {false, true}) {
        SCOPED_TRACE(comma ? "de_DE.UTF-8" : "the test's locale");
        TestFolders folders;
        Process::Environment environment;
        if (comma) {
            if (!MakeCommaLocale(folders.Root())) {
                std::printf("no de_DE locale sources: the decimal comma is not tried\n");
                continue;
            }
            environment = {{"LOCPATH", folders.Root()}, {"LANG", "de_DE.UTF-8"}, {"LC_ALL", std::nullopt},
                           {"LANGUAGE", std::nullopt}};
        }
        Process replay({KORVALO_NMEA_REPLAY, "--rate", "20"});
        ASSERT_TRUE(replay.Started());
        const std::string port = replay.NextLine();
        ASSERT_FALSE(port.empty());
        StoreSettings(port, folders.Source(), folders.Destination());

        Process korvalo({KORVALO_PROGRAM, "--start"}, environment);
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
        // The replay's built-in walk: 47°23.4210' to 23.4310' N, 8°32.5100' to 32.5240' E, 412 to 414 m.
        EXPECT_NEAR(fix[0], 47.390435, 0.0001);
        EXPECT_NEAR(fix[1], 8.541950, 0.0002);
        EXPECT_NEAR(fix[2], 413, 1.5);
        EXPECT_TRUE(korvalo.Running());
        korvalo.Terminate();
        replay.Terminate();
        std::string track;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folders.Data())) {
            if (entry.path().extension() != ".gpx")
                continue;
            const std::vector<std::uint8_t> bytes = ReadBytes(entry.path().string());
            track.assign(bytes.begin(), bytes.end());
        }
        EXPECT_NE(track.find("<trkpt lat=\"47.39"), std::string::npos) << track.substr(0, 600);
    }
}

}  // namespace
