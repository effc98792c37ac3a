// SPDX-License-Identifier: GPL-3.0-or-later
// The reader thread against the main window on real pseudo-terminals: a receiver that hangs up in
// the middle of a line over and over, Start and Stop pressed over and over while it streams, and a
// press that comes while a reader that ended by itself has not been seen to end. Nothing may be left
// behind: no thread, no open file, no second reader on the port.
#include <fcntl.h>
#include <termios.h>

#include <atomic>
#include <thread>

#include "platform/testing.h"
#include "tests/app/app_test_support.h"
#include "tests/reliability/reliability_support.h"

using namespace apptest;
using reliability::OpenFiles;
using reliability::Threads;

namespace {

// A receiver that sends a fix every two milliseconds for as long as it lives, whether or not a
// reader holds the port: its writes never block, and the line is raw from the start, so that bytes
// sent before the first reader has configured it are not taken for terminal input.
class StreamingReceiver {
public:
    StreamingReceiver()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        termios raw{};
        tcgetattr(master_, &raw);
        cfmakeraw(&raw);
        tcsetattr(master_, TCSANOW, &raw);
        slavePath_ = ptsname(master_);
        sender_ = std::thread([this] {
            const std::string sentence = FixSentence();
            while (sending_) {
                if (write(master_, sentence.data(), sentence.size()) < 0 && errno != EAGAIN)
                    return;
                Sleep(2);
            }
        });
    }
    ~StreamingReceiver()
    {
        sending_ = false;
        if (sender_.joinable())
            sender_.join();
        if (master_ >= 0)
            close(master_);
    }
    StreamingReceiver(const StreamingReceiver&) = delete;
    StreamingReceiver& operator=(const StreamingReceiver&) = delete;

    const std::string& SlavePath() const { return slavePath_; }

private:
    int master_ = -1;
    std::string slavePath_;
    std::atomic<bool> sending_{true};
    std::thread sender_;
};

// Boxes are answered by the hook on the reader's own thread, none shown: a box shown by Qt for
// another thread synchronises through locks that ThreadSanitizer cannot see.
class ReaderFaults : public MainWindowTest {
protected:
    void SetUp() override
    {
        // A sanitizer starts a helper thread of its own with the first thread; it is there before
        // anything is counted.
        std::thread([] {}).join();
        MainWindowTest::SetUp();
        usertest::RecordMessageBoxes(IDOK, {}, usertest::BoxDisplay::None);
    }

    static bool ShowsStart()
    {
        return Caption(StartStopButton()) == "Start" && IsWindowEnabled(StartStopButton());
    }
    int Started() const { return Count(log.Text(), "thread started\n"); }
    int Stopped() const { return Count(log.Text(), "thread stopped\n"); }
    int LinesRead() const { return Count(log.Text(), "gps line get : "); }
};

// Each time the receiver hangs up mid-line, the reader says so once and waits for it; Stop then ends
// it, and fifty rounds leave no thread or file behind.
TEST_F(ReaderFaults, ReceiverHangingUpMidLineThenStopFiftyTimesLeavesNothingBehind)
{
    const int threadsBefore = Threads();
    int filesBefore = 0;
    long sent = 0;
    const std::string cut = "$GPGGA,123520,5012.34";
    // Round 0 lets the window system open what it opens once, then the files are counted.
    for (int round = 0; round <= 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Pty plugged;
        ASSERT_TRUE(plugged.IsOpen());
        UsePort(plugged.SlavePath());
        PressStartStop();
        ASSERT_EQ(Caption(StartStopButton()), "Stop");
        ASSERT_TRUE(plugged.WaitUntilRaw());
        ASSERT_TRUE(plugged.Write(FixSentence()));
        ASSERT_TRUE(PumpUntil([] { return FixValid.load(); })) << "Start did not work again";

        ASSERT_TRUE(plugged.Write(cut));
        sent += static_cast<long>(FixSentence().size() + cut.size());
        ASSERT_TRUE(log.WaitForBytesRead(sent)) << "the cut line never reached the reader";
        plugged.HangUp();
        ASSERT_TRUE(PumpUntil([&] { return Count(log.Text(), "receiver lost\n") == round + 1; }));
        EXPECT_FALSE(FixValid);
        ASSERT_EQ(Caption(StartStopButton()), "Stop") << "capturing goes on";
        PressStartStop();
        ASSERT_TRUE(PumpUntil([&] { return Stopped() == round + 1 && ShowsStart(); }));
        if (round == 0) {
            ASSERT_TRUE(PumpUntil([&] { return Threads() == threadsBefore; })) << "the first reader is still there";
            filesBefore = OpenFiles();
        }
    }
    EXPECT_EQ(usertest::MessageBoxesSeen(), 0);
    EXPECT_EQ(Started(), 51);
    EXPECT_EQ(LinesRead(), 51) << "a cut line was taken for a sentence";
    EXPECT_TRUE(PumpUntil([&] { return Threads() == threadsBefore; }))
        << Threads() << " threads, " << threadsBefore << " before";
    EXPECT_EQ(OpenFiles(), filesBefore);
}

TEST_F(ReaderFaults, StartAndStopTwoHundredTimesWhileTheReceiverStreams)
{
    const int threadsBefore = Threads();
    const int filesBefore = OpenFiles();
    const HANDLE lock = FixLock;
    {
        StreamingReceiver streaming;
        ASSERT_FALSE(streaming.SlavePath().empty());
        UsePort(streaming.SlavePath());
        for (int round = 1; round <= 200; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            PressStartStop();
            ASSERT_EQ(Caption(StartStopButton()), "Stop");
            // Some stops come before the reader has read anything, others while it parses.
            if (round % 2 == 0) {
                const int linesBefore = LinesRead();
                ASSERT_TRUE(PumpUntil([&] { return LinesRead() > linesBefore; }));
            }
            PressStartStop();
            EXPECT_FALSE(IsWindowEnabled(StartStopButton()));
            ASSERT_TRUE(PumpUntil([&] { return ShowsStart() && Stopped() == round; }));
            EXPECT_EQ(Started(), round);
            // The lock outlives every reader, and no reader was left waiting on it.
            EXPECT_EQ(FixLock, lock);
            EXPECT_EQ(usertest::KernelWaitersOn(lock), 0);
            EXPECT_FALSE(FixValid);
        }
        EXPECT_EQ(usertest::MessageBoxesSeen(), 0);
        EXPECT_GE(LinesRead(), 100);
        EXPECT_EQ(OpenFiles(), filesBefore + 1) << "only the receiver's own line should be open";

        // At the close a reader is still parsing: the lock goes with the window, the reader ends by
        // itself after the next line.
        const int linesBefore = LinesRead();
        PressStartStop();
        ASSERT_TRUE(PumpUntil([&] { return LinesRead() > linesBefore; }));
        SendMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(usertest::KernelWaitersOn(lock), -1) << "the lock should be closed with the window";
        EXPECT_TRUE(PumpUntil([&] { return Stopped() == 201; }));
    }
    EXPECT_TRUE(PumpUntil([&] { return Threads() == threadsBefore; }))
        << Threads() << " threads, " << threadsBefore << " before";
}

// A reader that cannot go on ends by itself and posts WM_GPS_STOPPED. A press before that arrives
// still finds the button reading "Stop": it must not start a second reader next to the one that is
// ending, or the window would later offer Start while a reader still holds the port.
TEST_F(ReaderFaults, PressWhileAReaderThatEndedByItselfIsNotYetSeenStartsNoSecondReader)
{
    EXPECT_TRUE(Config.SetComPort(support::Wide("/dev/korvalo-none").c_str()));
    PressStartStop();
    // No pumping: the reader's WM_GPS_STOPPED stays in the queue. Seeing it there also orders the
    // reader's read of the settings before the change of them below.
    const auto ended = [this] {
        MSG stopped{};
        return PeekMessageW(&stopped, window, WM_GPS_STOPPED, WM_GPS_STOPPED, PM_NOREMOVE) && Stopped() == 1;
    };
    for (DWORD waited = 0; waited < GuardMs && !ended(); ++waited)
        Sleep(1);
    ASSERT_TRUE(ended());
    ASSERT_TRUE(ReaderRunning) << "the capture's flag until the capture has seen the reader end";
    ASSERT_EQ(Caption(StartStopButton()), "Stop");

    UsePort(receiver.SlavePath());
    PressStartStop();
    ASSERT_TRUE(PumpUntil([] { return ShowsStart(); }));
    EXPECT_TRUE(PumpUntil([&] { return Started() == Stopped(); }))
        << Started() - Stopped() << " reader(s) still running while the window offers Start";
}

} // namespace
