// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on Qt's offscreen platform with a real pseudo-terminal as the receiver: the
// Start/Stop states, the status band's colours, the commands, the accelerators, the first run and
// the shut-down.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/testing.h"
#include "tests/app/app_test_support.h"
#include "tests/support/gpsd.h"
#include "tests/test_locale.h"

using namespace apptest;

namespace {

// Ends a message loop that a test expects to end by itself, should it not: the test then fails
// instead of hanging.
class LoopGuard {
public:
    LoopGuard()
        : thread_([this] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, std::chrono::milliseconds(GuardMs), [this] { return cancelled_; })) {
                  fired_ = true;
                  PostMessageW(MainWindowHandle, WM_COMMAND, MAKEWPARAM(IDM_QUIT, 0), 0);
              }
          })
    {
    }
    ~LoopGuard()
    {
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        done_.notify_one();
        thread_.join();
    }
    bool Fired() const { return fired_; }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool cancelled_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

RECT ScreenRect(HWND hwnd)
{
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

class MainWindowStates : public MainWindowTest {};

TEST_F(MainWindowStates, OpensIdleWithItsControlsInPlaceAndFitsTheScreen)
{
    const RECT frame = ScreenRect(window);
    EXPECT_GE(frame.left, 0);
    EXPECT_GE(frame.top, 0);
    EXPECT_LE(frame.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_LE(frame.bottom, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_TRUE(IsWindowVisible(window));

    const HWND button = StartStopButton();
    const RECT b = ScreenRect(button);
    EXPECT_EQ(b.left - frame.left, 80);
    EXPECT_EQ(b.top - frame.top, 5);
    EXPECT_EQ(b.right - b.left, 60);
    EXPECT_EQ(b.bottom - b.top, 15);
    EXPECT_EQ(Caption(button), "Start");
    EXPECT_TRUE(IsWindowEnabled(button));
    // The caption is drawn inside the 15-pixel button in a font that fits it.
    const usertest::Pixels shown = usertest::GrabWindow(window);
    int captionPixels = 0;
    for (int y = 5; y < 20; ++y) {
        for (int x = 80; x < 140; ++x) {
            const std::uint32_t rgb = shown.At(x, y);
            captionPixels += ((rgb >> 16) & 0xFF) < 0x50 && ((rgb >> 8) & 0xFF) < 0x50 && (rgb & 0xFF) < 0x50 ? 1 : 0;
        }
    }
    EXPECT_GT(captionPixels, 10);

    // The list spans the window's width from y 50 and ends inside it, above the menu bar.
    const RECT list = ScreenRect(ResultList);
    EXPECT_EQ(list.left - frame.left, 0);
    EXPECT_EQ(list.top - frame.top, 50);
    EXPECT_EQ(list.right - list.left, frame.right - frame.left);
    EXPECT_LE(list.bottom, frame.bottom);
    EXPECT_GT(list.bottom - list.top, 100);
    EXPECT_TRUE(ResultLines().empty());

    EXPECT_EQ(usertest::SoftKeys(window), (std::vector<std::u16string>{u"Help", u"Settings"}));
    EXPECT_TRUE(PumpUntil([this] { return PixelsOfColour(window, 30, 50, Red) > 0; })) << "no red status band";
    EXPECT_EQ(PixelsOfColour(window, 30, 50, Green), 0);
}

// A reader of Traditional Chinese: the window and its dialogs come from the Chinese set, while the
// program's own fixed texts stay English.
class ChineseLocale : public MainWindowTest {
protected:
    ResourceLocale locale{"zh_TW.UTF-8"};  // set before SetUp creates the window
};

TEST_F(ChineseLocale, SoftKeysAndDialogsComeFromTheChineseSet)
{
    EXPECT_EQ(usertest::SoftKeys(window), (std::vector<std::u16string>{u"說明", u"設定"}));
    EXPECT_EQ(usertest::ControlText(StartStopButton()), u"Start");
    std::vector<std::u16string> dialogKeys;
    usertest::SetDialogHook([&](HWND dialog) {
        dialogKeys = usertest::SoftKeys(dialog);
        EndDialog(dialog, IDCANCEL);
    });
    usertest::SendCommand(window, IDM_SETTINGS);
    EXPECT_EQ(dialogKeys, (std::vector<std::u16string>{u"確定", u"取消"}));
    std::u16string aboutVersion;
    usertest::SetDialogHook([&](HWND dialog) {
        aboutVersion = usertest::ControlText(GetDlgItem(dialog, IDC_ABOUT_VERSION));
        EndDialog(dialog, IDOK);
    });
    usertest::SendCommand(window, IDM_ABOUT);
    EXPECT_EQ(aboutVersion, u"Korvalo 1.0 版");
}

TEST_F(MainWindowStates, GpsUpdateRepaintsOnlyTheBandFrom25To45)
{
    ASSERT_TRUE(PumpUntil([this] { return PixelsOfColour(window, 30, 50, Red) > 0; }));
    RECT client;
    GetClientRect(window, &client);
    const int width = client.right;
    // Black from 20 to 50 shows which rows the update paints over.
    const HDC dc = GetDC(window);
    const RECT marked{0, 20, width, 50};
    FillRect(dc, &marked, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(window, dc);
    ASSERT_EQ(PixelsOfColour(window, 20, 50, 0x000000), 30 * width);

    SendMessageW(window, WM_GPS_UPDATED, 0, 0);
    EXPECT_EQ(PixelsOfColour(window, 20, 30, 0x000000), 10 * width) << "rows 20 to 30 are no part of the status line";
    EXPECT_EQ(PixelsOfColour(window, 30, 45, 0x000000), 0) << "the status line should be repainted from 30";
    EXPECT_GT(PixelsOfColour(window, 30, 45, Red), 0);
    EXPECT_EQ(PixelsOfColour(window, 45, 50, 0x000000), 5 * width) << "rows 45 to 50 lie outside the update";
}

TEST_F(MainWindowStates, StartThenStopWaitsForTheReaderThenStartsAgain)
{
    StartReceiving();
    const HWND button = StartStopButton();
    EXPECT_EQ(Caption(button), "Stop");
    EXPECT_TRUE(IsWindowEnabled(button));
    EXPECT_TRUE(ReaderRunning);
    SendFix();
    EXPECT_TRUE(PumpUntil([this] { return PixelsOfColour(window, 30, 50, Green) > 0; })) << "no green band";
    EXPECT_EQ(PixelsOfColour(window, 30, 50, Red), 0);

    // The receiver says nothing more: the reader must not wait for it.
    const std::size_t linesAtStop = log.Lines().size();
    const auto stop = std::chrono::steady_clock::now();
    PressStartStop();
    EXPECT_FALSE(ReaderRunning);
    EXPECT_EQ(Caption(button), "Stop");
    EXPECT_FALSE(IsWindowEnabled(button));
    EXPECT_FALSE(usertest::ClickButton(button));
    ASSERT_TRUE(PumpUntil([&] { return Caption(button) == "Start" && IsWindowEnabled(button); }));
    EXPECT_LT(std::chrono::steady_clock::now() - stop, std::chrono::seconds(1)) << "Start came back late";
    int linesAfterStop = 0;
    const std::vector<std::string> lines = log.Lines();
    for (std::size_t i = linesAtStop; i < lines.size(); ++i)
        linesAfterStop += lines[i].rfind("gps line get : ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(linesAfterStop, 0);
    EXPECT_TRUE(PumpUntil([this] { return PixelsOfColour(window, 30, 50, Red) > 0; }));
    EXPECT_EQ(PixelsOfColour(window, 30, 50, Green), 0);

    // Any notification code of command 123 is a press.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_START_STOP, 7), 0);
    EXPECT_EQ(Caption(button), "Stop");
    EXPECT_TRUE(ReaderRunning);
    EXPECT_TRUE(PumpUntil([this] { return Count(log.Text(), "thread started\n") == 2; }));
}

TEST_F(MainWindowStates, PortThatDoesNotExistEndsTheReaderAndStartWorksAgain)
{
    EXPECT_TRUE(Config.SetComPort(support::Wide("/dev/korvalo-none").c_str()));
    const HWND button = StartStopButton();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        PressStartStop();
        ASSERT_TRUE(PumpUntil([&] {
            return Count(log.Text(), "thread stopped\n") == attempt && Caption(button) == "Start" &&
                   IsWindowEnabled(button);
        }));
    }
    const std::string text = log.Text();
    const std::size_t started = text.find("thread started\n");
    const std::size_t failed = text.find("com port open failed\n");
    const std::size_t stopped = text.find("thread stopped\n");
    EXPECT_LT(started, failed);
    EXPECT_LT(failed, stopped);
    // The user is told which device and why, each time.
    ASSERT_EQ(boxes.size(), 2u);
    for (const usertest::ShownMessageBox& box : boxes) {
        EXPECT_EQ(box.text, u"failed to open com port\n/dev/korvalo-none: no such device");
        EXPECT_EQ(box.caption, u"ERROR");
    }
}

// A receiver unplugged mid-line under its stable link name: capturing goes on without a position,
// the list says it went and came back, and photos are tagged again; no box waits for anyone.
TEST_F(MainWindowStates, ReceiverUnpluggedMidLineIsLostThenBackAndCapturingGoesOn)
{
    const std::string link = folders.Root() + "/usb-GPS_receiver-if00";
    auto unplugged = std::make_unique<Pty>();
    ASSERT_EQ(symlink(unplugged->SlavePath().c_str(), link.c_str()), 0);
    UsePort(link);
    PressStartStop();
    ASSERT_TRUE(unplugged->WaitUntilRaw());
    ASSERT_TRUE(unplugged->Write(FixSentence()));
    ASSERT_TRUE(PumpUntil([] { return FixValid.load(); }));
    ASSERT_TRUE(PumpUntil([this] { return PixelsOfColour(window, 30, 50, Green) > 0; }));

    ASSERT_TRUE(unplugged->Write("$GPGGA,123520,5012.34"));
    unlink(link.c_str());
    unplugged.reset();
    const std::string lost = "receiver " + link + " lost: the device stopped working or was unplugged";
    ASSERT_TRUE(PumpUntil([] { return ResultLines().size() == 1; }));
    EXPECT_EQ(ResultLines(), std::vector<std::string>{lost});
    EXPECT_FALSE(FixValid.load());
    EXPECT_TRUE(PumpUntil([this] { return PixelsOfColour(window, 30, 50, Red) > 0; }));
    const HWND button = StartStopButton();
    EXPECT_EQ(Caption(button), "Stop") << "capturing goes on";
    WriteBytes(Source("IMG_0007.JPG"), PhotoBytes());
    ASSERT_TRUE(PumpUntil([] { return ResultLines().size() == 2; }));
    EXPECT_EQ(ResultLines()[1], "photo IMG_0007.JPG taken, but no gps fix available");
    EXPECT_FALSE(std::filesystem::exists(Destination("IMG_0007.JPG")));

    Pty plugged;
    ASSERT_EQ(symlink(plugged.SlavePath().c_str(), link.c_str()), 0);
    ASSERT_TRUE(PumpUntil([] { return ResultLines().size() == 3; }));
    EXPECT_EQ(ResultLines()[2], "receiver " + link + " back");
    ASSERT_TRUE(plugged.WaitUntilRaw());
    ASSERT_TRUE(plugged.Write(FixSentence()));
    ASSERT_TRUE(PumpUntil([] { return FixValid.load(); }));
    WriteBytes(Source("IMG_0008.JPG"), PhotoBytes());
    // Among the lines after it, the one of the photo saved while the receiver was gone may come, as
    // placed between the fixes around it.
    EXPECT_TRUE(PumpUntil([] {
        const std::vector<std::string> lines = ResultLines();
        return std::find(lines.begin(), lines.end(), "gps info written to IMG_0008.JPG") != lines.end();
    }));
    EXPECT_TRUE(boxes.empty());

    PressStartStop();
    ASSERT_TRUE(plugged.Write(FixSentence()));
    EXPECT_TRUE(PumpUntil([&] { return Caption(button) == "Start" && IsWindowEnabled(button); }));
}

TEST_F(MainWindowStates, MenuCommandsOpenTheirDialogsOwnedByTheWindow)
{
    std::vector<std::string> seen;
    usertest::SetDialogHook([&](HWND dialog) {
        EXPECT_EQ(GetParent(dialog), window);
        EXPECT_FALSE(IsWindowEnabled(window));
        if (GetDlgItem(dialog, IDC_SOURCE_DIR) != nullptr) {
            seen.push_back("settings");
            usertest::ChooseMenuCommand(dialog, IDM_DLG_CANCEL);
        } else if (GetDlgItem(dialog, IDC_ABOUT_VERSION) != nullptr) {
            seen.push_back("about");
            usertest::PressCaptionOk(dialog);
        }
    });
    EXPECT_TRUE(usertest::ChooseMenuCommand(window, IDM_SETTINGS));
    EXPECT_TRUE(usertest::ChooseMenuCommand(window, IDM_ABOUT));
    EXPECT_EQ(seen, (std::vector<std::string>{"settings", "about"}));
    EXPECT_TRUE(IsWindowEnabled(window));
}

TEST_F(MainWindowStates, AcceleratorsWorkWithTheFocusOnTheButtonAndCtrlQSavesAndEndsWithZero)
{
    int abouts = 0;
    const HWND button = StartStopButton();
    // Ctrl+Q once the About box is closed: a key pressed while it is up would be the box's.
    usertest::SetDialogHook([&](HWND dialog) {
        abouts += GetDlgItem(dialog, IDC_ABOUT_VERSION) != nullptr ? 1 : 0;
        usertest::PressCaptionOk(dialog);
        EXPECT_TRUE(usertest::PressKey(button, 0x51, true));
    });
    SetFocus(button);
    ASSERT_EQ(GetFocus(), button);
    ASSERT_TRUE(usertest::PressKey(button, 0x41, true));
    // Changed in memory as the settings dialog would: Ctrl+Q must write it.
    EXPECT_TRUE(Config.SetDestinationDir(support::Wide(folders.Outside()).c_str()));

    int exitCode = -1;
    bool guardFired = false;
    {
        LoopGuard guard;
        exitCode = RunMessageLoop();
        guardFired = guard.Fired();
    }
    EXPECT_FALSE(guardFired) << "Ctrl+Q did not close the window";
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(abouts, 1);
    EXPECT_FALSE(IsWindow(window));

    EXPECT_TRUE(Config.SetDestinationDir(u""));
    ASSERT_EQ(Config.Load(), 1);
    EXPECT_EQ(Narrow(Config.GetDestinationDir()), folders.Outside());
}

TEST_F(MainWindowStates, ClosingWhileTheReaderReadsLeavesItToEndOnItsOwn)
{
    StartReceiving();
    SendFix();
    // A burst the reader is still working through, taking and releasing the lock, at the close.
    std::string burst;
    for (int i = 0; i < 40; ++i)
        burst += FixSentence();
    ASSERT_TRUE(receiver.Write(burst));
    const HANDLE lock = FixLock;
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(ReaderRunning);
    EXPECT_EQ(usertest::KernelWaitersOn(lock), -1) << "the mutex handle should be closed";
    // Ended by a last sentence, should the burst be through already.
    ASSERT_TRUE(receiver.Write(FixSentence()));
    EXPECT_TRUE(PumpUntil([this] { return ReadersEnded(); }));
}

// A receiver that goes silent while capturing: within 10 seconds and one the status line is red and
// a photo saved then keeps its position out.
TEST_F(MainWindowStates, ASilentReceiversFixTurnsRedAndPhotosThenGetNoPosition)
{
    StartReceiving();
    SendFix();
    const auto fixed = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil([this] { return PixelsOfColour(window, 30, 50, Green) > 0; }));
    ASSERT_TRUE(WriteBytes(Source("IMG_0001.JPG"), PhotoBytes()));
    ASSERT_TRUE(PumpUntil([] { return ResultLines().size() == 1; }));

    ASSERT_TRUE(PumpUntil([this] { return PixelsOfColour(window, 30, 50, Red) > 0; }));
    const auto red = std::chrono::steady_clock::now();
    EXPECT_GE(red - fixed, std::chrono::seconds(10));
    EXPECT_LE(red - fixed, std::chrono::seconds(11));
    EXPECT_EQ(PixelsOfColour(window, 30, 50, Green), 0);
    EXPECT_EQ(Caption(StartStopButton()), "Stop") << "capturing goes on";

    ASSERT_TRUE(WriteBytes(Source("IMG_0002.JPG"), PhotoBytes()));
    ASSERT_TRUE(PumpUntil([] { return ResultLines().size() == 2; }));
    EXPECT_EQ(ResultLines(), (std::vector<std::string>{"gps info written to IMG_0001.JPG",
                                                       "photo IMG_0002.JPG taken, but no gps fix available"}));
    EXPECT_FALSE(std::filesystem::exists(Destination("IMG_0002.JPG")));
}

// Quitting never waits for a receiver that sends nothing, and leaves no reader behind for long.
TEST_F(MainWindowStates, QuitWithASilentReceiverEndsAtOnceAndTheReaderWithinASecond)
{
    StartReceiving();
    SendFix();
    const auto quit = std::chrono::steady_clock::now();
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDM_QUIT, 0), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_LT(std::chrono::steady_clock::now() - quit, std::chrono::milliseconds(200));
    for (DWORD waited = 0; waited < 1000 && !ReadersEnded(); waited += 10)
        Sleep(10);
    EXPECT_TRUE(ReadersEnded()) << "the reader still waits for the receiver";
}

// gpsd owns the receiver: through it the status line turns green and a photo is tagged; gpsd going
// away is no fix without a box, and Stop gives Start back within a second.
TEST_F(MainWindowStates, ThroughARealGpsdTheStatusLineShowsTheFixAndPhotosAreTagged)
{
    if (!support::HaveGpsd())
        GTEST_SKIP() << "no gpsd (scripts/setup installs it)";
    const int port = support::FreeLoopbackPort();
    auto gpsd = std::make_unique<support::Gpsd>(port, receiver.SlavePath());
    ASSERT_TRUE(gpsd->Started());
    ASSERT_TRUE(receiver.WaitUntilRaw()) << "gpsd did not open the receiver";
    std::atomic<bool> playing{true};
    std::thread play([&] {
        while (playing) {
            receiver.Write(FixSentence());
            Sleep(200);
        }
    });
    EXPECT_TRUE(Config.SetComPort(support::Wide("gpsd://127.0.0.1:" + std::to_string(port)).c_str()));
    PressStartStop();
    EXPECT_TRUE(PumpUntil([this] { return PixelsOfColour(window, 30, 50, Green) > 0; })) << "no fix through gpsd";
    ASSERT_TRUE(WriteBytes(Source("IMG_0003.JPG"), PhotoBytes()));
    ASSERT_TRUE(PumpUntil([] { return ResultLines().size() == 1; }));
    EXPECT_EQ(ResultLines()[0], "gps info written to IMG_0003.JPG");
    const std::vector<double> fix = ExifToolFix(Destination("IMG_0003.JPG"));
    ASSERT_EQ(fix.size(), 3u);
    EXPECT_NEAR(fix[0], FixLatitude, 1e-5);
    EXPECT_NEAR(fix[1], FixLongitude, 1e-5);

    gpsd->Stop();
    EXPECT_TRUE(PumpUntil([this] { return PixelsOfColour(window, 30, 50, Red) > 0; }));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(Caption(StartStopButton()), "Stop") << "a lost connection is tried again";
    const auto stop = std::chrono::steady_clock::now();
    PressStartStop();
    ASSERT_TRUE(PumpUntil([] { return Caption(StartStopButton()) == "Start"; }));
    EXPECT_LT(std::chrono::steady_clock::now() - stop, std::chrono::seconds(1));
    playing = false;
    play.join();
}

TEST_F(MainWindowStates, ReaderThreadThatCannotStartGoesBackToStart)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address-space limit this needs cannot coexist with AddressSanitizer";
#else
    rlimit stack{};
    getrlimit(RLIMIT_STACK, &stack);
    if (stack.rlim_cur != RLIM_INFINITY && stack.rlim_cur < (4u << 20))
        GTEST_SKIP() << "thread stacks are too small for the address-space limit to stop one";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto startWithoutRoom = [this] {
        // Room for the test's own allocations, none for a thread's stack.
        long kilobytes = 0;
        std::ifstream status("/proc/self/status");
        for (std::string word; status >> word;) {
            if (word == "VmSize:") {
                status >> kilobytes;
                break;
            }
        }
        // Qt would draw a real box with threads of its own, which the limit refuses.
        usertest::SetMessageBoxHook(
            [this](const usertest::ShownMessageBox& box) {
                boxes.push_back(box);
                return IDOK;
            },
            usertest::BoxDisplay::None);
        const rlimit room{static_cast<rlim_t>(kilobytes + 2048) * 1024, RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &room);
        PressStartStop();
        const bool backToStart = PumpUntil(
            [] { return Caption(StartStopButton()) == "Start" && IsWindowEnabled(StartStopButton()); });
        const std::string text = log.Text();
        // The user is told, as for a folder that cannot be watched.
        const bool told = boxes.size() == 1 && boxes[0].text.rfind(u"can't start the receiver's reader: ", 0) == 0;
        const bool ok = backToStart && told && !ReaderRunning &&
                        text.find("reader thread creation failed") != std::string::npos &&
                        text.find("thread started") == std::string::npos;
        std::filesystem::remove_all(folders.Root());
        std::_Exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(startWithoutRoom(), testing::ExitedWithCode(0), "");
#endif
}

TEST_F(MainWindowStates, TheCloseButtonSavesAndEndsAsCtrlQDoes)
{
    EXPECT_TRUE(Config.SetDestinationDir(support::Wide(folders.Outside()).c_str()));
    ASSERT_TRUE(usertest::PressCloseButton(window));
    int exitCode = -1;
    bool guardFired = false;
    {
        LoopGuard guard;
        exitCode = RunMessageLoop();
        guardFired = guard.Fired();
    }
    EXPECT_FALSE(guardFired) << "the close button did not close the window";
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(Config.SetDestinationDir(u""));
    ASSERT_EQ(Config.Load(), 1);
    EXPECT_EQ(std::u16string(Config.GetDestinationDir()), Wide(folders.Outside()));
}

// The first run, with nothing stored: the settings dialog comes before the window is shown, and
// the program then runs as usual until Ctrl+Q.
TEST(MainWindowFirstRun, SettingsDialogOpensBeforeTheWindowIsShown)
{
    TestFolders folders;
    LogCapture log;
    ReaderRunning = false;
    EXPECT_TRUE(Config.SetComPort(u""));
    EXPECT_TRUE(Config.SetSourceDir(u""));
    EXPECT_TRUE(Config.SetDestinationDir(u""));
    Config.SetBaudRate(4800);

    std::vector<std::string> seen;
    usertest::SetDialogHook([&](HWND dialog) {
        const HWND owner = GetParent(dialog);
        if (GetDlgItem(dialog, IDC_SOURCE_DIR) != nullptr) {
            seen.push_back("settings");
            EXPECT_FALSE(IsWindowVisible(owner));
            EXPECT_EQ(GetDlgItem(owner, IDC_START_STOP), nullptr);
            usertest::ChooseMenuCommand(dialog, IDM_DLG_CANCEL);
            usertest::PressKey(owner, 0x41, true);
        } else {
            // The About box of Ctrl+A: the window is up by now with its button and an empty list.
            seen.push_back("about");
            EXPECT_TRUE(IsWindowVisible(owner));
            EXPECT_EQ(Caption(GetDlgItem(owner, IDC_START_STOP)), "Start");
            EXPECT_TRUE(ResultLines().empty());
            usertest::PressCaptionOk(dialog);
            usertest::PressKey(owner, 0x51, true);
        }
    });

    int exitCode = -1;
    bool guardFired = false;
    {
        LoopGuard guard;
        exitCode = WinMain(GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOW);
        guardFired = guard.Fired();
    }
    usertest::SetDialogHook({});
    UnregisterClassW(u"KORVALO_MULTI", GetModuleHandleW(nullptr));
    EXPECT_FALSE(guardFired);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"settings", "about"}));
    // Cancel stored nothing new, and the exit wrote the defaults.
    EXPECT_TRUE(std::filesystem::exists(folders.Store()));
    EXPECT_EQ(Config.Load(), 1);
    EXPECT_EQ(Config.GetBaudRate(), 4800u);
}

}  // namespace
