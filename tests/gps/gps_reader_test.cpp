// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gps/gps_fix.h"
#include "gps/gps_reader.h"
#include "gps/serial_link.h"
#include "gps_test_support.h"
#include "tests/support/temp_folder.h"
#include "platform/testing.h"
#include "ui/status_text.h"
#include "platform/extensions.h"

namespace {

using Lines = std::vector<std::string>;

// The reader thread runs against pseudo-terminals that play the receiver, and is judged by the
// messages it posts, the lines it logs and the message boxes it raises. A run goes in a fixed
// order: choose the port, start the thread, take its first WM_GPS_UPDATED, wait until the terminal
// is raw, and then write sentences. Clearing ReaderRunning ends the run, which closes with
// WM_GPS_STOPPED and one more WM_GPS_UPDATED. Devices that cannot be opened, unplugging, silence
// and stale fixes are variations of that path. The last tests start no thread: they fill the
// shared CurrentFix and FixValid directly and check the status texts made from them.
const std::string WorkedExample = "$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000*59";
// The position fields are empty and the quality is 0, so this line gets past the checksum and is
// turned down for having no fix.
const std::string NoFix = "$GPGGA,101531.000,,,,,0,00,,,M,,M,,*7F";
const std::string Satellites = "$GPGSA,A,3,04,05,09,12,17,24,25,29,,,,,1.6,0.9,1.3*39";
// This is WorkedExample with the last checksum digit changed: the text still sums to 59 while the
// line claims 58, which gives the log line "checksum failed,59,58".
const std::string BadChecksum = "$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000*58";
const std::string InView = "$GPGSV,3,1,12,01,05,060,18,02,17,259,43,04,56,287,28,09,08,277,28*77";

using support::Narrow;

std::string StatusText()
{
    WCHAR text[60];
    // The '#' filling shows up in the result if FixStatusText leaves out its terminator. The
    // longest text tested takes 48 characters, so 60 leaves room.
    std::fill(std::begin(text), std::end(text), u'#');
    FixStatusText(text);
    return Narrow(text);
}

int CountLines(const Lines& lines, const std::string& prefix)
{
    // Searching backwards from position 0 can match at the very start and nowhere else, so a line
    // holding the prefix further in is not counted.
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// What the reader thread looked like while its message box was up.
struct BoxMoment {
    bool fixValid = false;
    bool stoppedPosted = true;
    std::string status;
};
BoxMoment AtBox;

void WhileBoxUp(const usertest::ShownMessageBox&)
{
    AtBox.fixValid = FixValid;
    MSG msg{};
    // PM_NOREMOVE leaves a posted stop in the queue, so looking at it from the hook does not
    // change the message order a test reads later.
    AtBox.stoppedPosted = PeekMessageW(&msg, TestWindow(), WM_GPS_STOPPED, WM_GPS_STOPPED, PM_NOREMOVE);
    AtBox.status = StatusText();
}

class ReaderTest : public GpsTest {
protected:
    void SetUp() override
    {
        GpsTest::SetUp();
        AtBox = BoxMoment{};
        usertest::RecordMessageBoxes(IDOK, WhileBoxUp);
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test body before its own stop, so the flag is cleared here as
        // well. Otherwise a reader still running could carry on into the next test.
        ReaderRunning = false;
        usertest::SetMessageBoxHook({});
        GpsTest::TearDown();
    }

    // As the Start button does; the handle is kept only so that the test can wait for the end.
    static HANDLE StartReader()
    {
        // The flag must be set before the thread exists, because the reader does not set it itself
        // and would take false for a stop.
        ReaderRunning = true;
        return CreateThread(nullptr, 0, GpsReader, nullptr, 0, nullptr);
    }
    // The handle is closed whether or not the wait succeeded, so this may be called once per
    // thread and the handle is not usable afterwards.
    static bool Ended(HANDLE thread)
    {
        const bool ended = WaitForSingleObject(thread, GuardMs) == WAIT_OBJECT_0;
        CloseHandle(thread);
        return ended;
    }
};

TEST_F(ReaderTest, PostsAndLogsARunInOrder)
{
    Pty pty;
    ASSERT_TRUE(pty.IsOpen());
    UsePort(pty.SlavePath());
    LogCapture log;
    HANDLE thread = StartReader();
    ASSERT_NE(thread, nullptr);
    // This update belongs to the start of the run: no sentence has been sent yet. Tests take it
    // off the queue first so that later updates can be matched to sentences.
    EXPECT_EQ(NextMessage(), WM_GPS_UPDATED);
    // Until the reader has made the terminal raw, the line discipline may still echo or alter
    // bytes, so nothing is written before this.
    ASSERT_TRUE(pty.WaitUntilRaw());

    // Four sentences go out in one write but two updates come back, so a sentence that is read and
    // logged does not necessarily post.
    pty.Write(WorkedExample + "\r\n" + Satellites + "\r\n" + BadChecksum + "\r\n" + NoFix + "\r\n");
    EXPECT_EQ(NextMessage(), WM_GPS_UPDATED);
    EXPECT_EQ(NextMessage(), WM_GPS_UPDATED);
    ReaderRunning = false;
    // This line gives a reader that is already waiting for input something to return with. Whether
    // it is still read depends on timing, which the log check below allows for.
    pty.Write(InView + "\r\n");
    EXPECT_EQ(NextMessage(), WM_GPS_STOPPED);
    EXPECT_EQ(NextMessage(), WM_GPS_UPDATED);
    ASSERT_TRUE(Ended(thread));
    EXPECT_TRUE(TakeMessages().empty());

    Lines lines = log.LinesWithoutReads();
    // The stop may reach the reader before or while it waits for the line sent after it.
    const auto late = std::find(lines.begin(), lines.end(), "gps line get : " + InView);
    // The extra line is dropped when it stands directly before "thread stopped". Anywhere else it
    // stays and fails the comparison. The middle test keeps the last one from reading past the end
    // of the list.
    if (late != lines.end() && late + 1 != lines.end() && *(late + 1) == "thread stopped")
        lines.erase(late);
    const Lines expected = {"thread started",
                            "gps line get : " + WorkedExample,
                            "gps line get : " + Satellites,
                            "gps line get : " + BadChecksum,
                            "checksum failed,59,58",
                            "gps line get : " + NoFix,
                            "no fix: fix quality without a fix",
                            "thread stopped"};
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(FixValid.load());
    EXPECT_FALSE(ReaderRunning.load());
    EXPECT_EQ(usertest::MessageBoxesSeen(), 0);
}

TEST_F(ReaderTest, StopWhileStreamingEndsAfterAtMostOneMoreLine)
{
    Pty pty;
    ASSERT_TRUE(pty.IsOpen());
    UsePort(pty.SlavePath());
    LogCapture log;
    HANDLE thread = StartReader();
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(NextMessage(), WM_GPS_UPDATED);
    ASSERT_TRUE(pty.WaitUntilRaw());

    // The sentences come from a second thread, 5 ms apart, so that the stop falls into a running
    // stream and not into a pause.
    std::atomic<bool> streaming{true};
    std::thread receiver([&] {
        while (streaming) {
            pty.Write(WorkedExample + "\r\n");
            Sleep(5);
        }
    });
    // Three logged lines show that the stream is flowing. The loop gives up after GuardMs rounds,
    // so a dead reader fails the checks below and does not hang the test.
    for (DWORD waited = 0; waited < GuardMs && CountLines(log.Lines(), "gps line get : ") < 3; ++waited)
        Sleep(1);
    ReaderRunning = false;
    // Counted after the flag is cleared, so at most the line then in progress can be added: three
    // lines here allow four at the end.
    const int linesAtStop = CountLines(log.Lines(), "gps line get : ");
    // The result is kept and asserted after the join. A failing ASSERT here would return with the
    // thread still joinable, and its destructor would terminate the whole test program.
    const bool ended = Ended(thread);
    streaming = false;
    receiver.join();
    ASSERT_TRUE(ended);

    const Lines lines = log.LinesWithoutReads();
    const int linesRead = CountLines(lines, "gps line get : ");
    EXPECT_GE(linesAtStop, 3);
    EXPECT_LE(linesRead, linesAtStop + 1);
    EXPECT_EQ(lines.back(), "thread stopped");

    // One update per accepted sentence, then the closing pair.
    std::vector<UINT> expected(static_cast<std::size_t>(linesRead), WM_GPS_UPDATED);
    expected.push_back(WM_GPS_STOPPED);
    expected.push_back(WM_GPS_UPDATED);
    // The update of the start was already taken above, so four lines read must give four updates
    // and then the closing two, six messages in all.
    EXPECT_EQ(TakeMessages(), expected);
    EXPECT_FALSE(FixValid.load());
    EXPECT_EQ(StatusText(), "fix not available");
}

// The next message and its wParam; 0 when none came within the guard time.
MSG NextMessageWhole()
{
    MSG msg{};
    return WaitPostedMessage(&msg, TestWindow(), 0, 0, GuardMs) ? msg : MSG{};
}

std::string ReceiverLineOf(WPARAM news)
{
    WCHAR line[ReceiverLineCapacity];
    ReceiverLine(news, line, ReceiverLineCapacity);
    return Narrow(line);
}

// A receiver unplugged mid-line, as a USB one is: its by-id link goes and comes back to a new device.
// The fix goes at once, no box waits for anyone, the link is tried every 2 seconds, and the
// receiver's lines come again once it is back.
TEST_F(ReaderTest, UnpluggedReceiverIsLostThenBackUnderItsLinkName)
{
    support::TempFolder dir;
    const std::string link = dir.File("usb-u-blox_GNSS_receiver-if00");
    auto unplugged = std::make_unique<Pty>();
    ASSERT_TRUE(unplugged->IsOpen());
    ASSERT_EQ(symlink(unplugged->SlavePath().c_str(), link.c_str()), 0);
    UsePort(link);
    LogCapture log;
    HANDLE thread = StartReader();
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(NextMessage(), WM_GPS_UPDATED);
    ASSERT_TRUE(unplugged->WaitUntilRaw());
    unplugged->Write(WorkedExample + "\r\n");
    ASSERT_EQ(NextMessage(), WM_GPS_UPDATED);
    ASSERT_TRUE(FixValid.load());

    unplugged->Write("$GPGGA,1015");
    // The total covers what was written so far: the first sentence, its 2 line-end bytes and the
    // 11 characters of "$GPGGA,1015". Waiting for it makes sure the reader holds half a line when
    // the device goes.
    ASSERT_TRUE(log.WaitForBytesRead(static_cast<long>(WorkedExample.size() + 2 + 11)));
    // The link goes before the device, so that a new try right after the loss cannot reach the old
    // terminal through it.
    unlink(link.c_str());
    unplugged.reset();
    // The red status line first, then the list's line.
    EXPECT_EQ(NextMessage(), WM_GPS_UPDATED);
    const MSG lost = NextMessageWhole();
    EXPECT_EQ(lost.message, WM_GPS_RECEIVER);
    EXPECT_EQ(lost.wParam, ReceiverLost);
    EXPECT_EQ(ReceiverLineOf(lost.wParam), "receiver " + link + " lost: the device stopped working or was unplugged");
    EXPECT_FALSE(FixValid.load());
    EXPECT_EQ(StatusText(), "fix not available");

    // Gone for longer than one try: nothing more is said, and the reader goes on.
    const auto goneAt = std::chrono::steady_clock::now();
    // 2500 ms is longer than the 2 second interval, so at least one try fails in this time and
    // must post nothing.
    Sleep(2500);
    EXPECT_TRUE(TakeMessages().empty());
    Pty plugged;
    ASSERT_TRUE(plugged.IsOpen());
    ASSERT_EQ(symlink(plugged.SlavePath().c_str(), link.c_str()), 0);
    const MSG back = NextMessageWhole();
    // Tries fall about 2 and 4 seconds after the loss. The link returns at about 2.5, so the
    // second one finds it near 4 seconds, inside the 4500 ms limit checked below.
    const auto backAfter = std::chrono::steady_clock::now() - goneAt;
    EXPECT_EQ(back.message, WM_GPS_RECEIVER);
    EXPECT_EQ(back.wParam, ReceiverBack);
    EXPECT_EQ(ReceiverLineOf(back.wParam), "receiver " + link + " back");
    EXPECT_LT(backAfter, std::chrono::milliseconds(4500)) << "tried again every 2 seconds";
    // The new device is a different terminal with its own settings, so the reader has to make it
    // raw again before a sentence is written.
    ASSERT_TRUE(plugged.WaitUntilRaw());
    plugged.Write(WorkedExample + "\r\n");
    EXPECT_EQ(NextMessage(), WM_GPS_UPDATED);
    EXPECT_TRUE(FixValid.load());
    EXPECT_EQ(usertest::MessageBoxesSeen(), 0);

    ReaderRunning = false;
    EXPECT_EQ(NextMessage(), WM_GPS_STOPPED);
    EXPECT_EQ(NextMessage(), WM_GPS_UPDATED);
    ASSERT_TRUE(Ended(thread));
    const Lines lines = log.LinesWithoutReads();
    // Three pieces were written but two lines are counted: the half line from before the loss is
    // neither logged nor joined to the first sentence of the new device.
    EXPECT_EQ(CountLines(lines, "gps line get : "), 2);
    EXPECT_EQ(CountLines(lines, "receiver lost"), 1);
    EXPECT_EQ(CountLines(lines, "receiver back"), 1);
    EXPECT_EQ(lines.back(), "thread stopped");
}

// Stop while the receiver is gone ends the reader within a moment, without a box.
TEST_F(ReaderTest, StopWhileTheReceiverIsGoneEndsTheReader)
{
    auto unplugged = std::make_unique<Pty>();
    ASSERT_TRUE(unplugged->IsOpen());
    UsePort(unplugged->SlavePath());
    HANDLE thread = StartReader();
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(NextMessage(), WM_GPS_UPDATED);
    ASSERT_TRUE(unplugged->WaitUntilRaw());
    // Destroying the Pty is the unplugging. No link or device comes back in this test, so the
    // reader is still looking for the receiver when it is stopped.
    unplugged.reset();
    EXPECT_EQ(NextMessage(), WM_GPS_UPDATED);
    EXPECT_EQ(NextMessage(), WM_GPS_RECEIVER);
    ReaderRunning = false;
    EXPECT_EQ(NextMessage(), WM_GPS_STOPPED);
    EXPECT_EQ(NextMessage(), WM_GPS_UPDATED);
    ASSERT_TRUE(Ended(thread));
    EXPECT_EQ(usertest::MessageBoxesSeen(), 0);
}

// Runs the reader in a child process without root's powers, which let root open any device.
std::string BoxTextUnprivileged(const std::string& device)
{
    int ends[2];
    if (pipe(ends) != 0)
        return "no pipe";
    // The child has its own copy of the process, including the message box record, so the parent
    // cannot see the box and gets its text through the pipe.
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups or group id. A failed step exits with 2, which the caller sees as "child failed".
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        UsePort(device);
        ReaderRunning = true;
        // The reader is called directly instead of on a new thread, so its box has been recorded
        // by the time it returns.
        GpsReader(nullptr);
        usertest::ShownMessageBox box{};
        const std::string text = usertest::GetMessageBoxSeen(0, &box) ? Narrow(box.text.c_str()) : "no box";
        // _exit skips the exit handlers and stream flushing inherited from the test program, which
        // belong to the parent. A short write gives status 3.
        _exit(write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 3);
    }
    // The parent must drop its own write end, or read would never report the end of the data and
    // the loop below would not finish.
    close(ends[1]);
    std::string text;
    char chunk[512];
    for (ssize_t n; (n = read(ends[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(n));
    close(ends[0]);
    int status = 0;
    // The pipe is emptied before this wait, so a child blocked on a full pipe cannot keep both
    // processes waiting for each other.
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "child failed";
}

TEST_F(ReaderTest, ADeviceThatCannotBeUsedEndsTheRunWithTheBoxSayingWhy)
{
    struct Case {
        const char* name;
        std::string device;
        DWORD baudRate;
        std::string reason;
    };
    Pty pty;
    ASSERT_TRUE(pty.IsOpen());
    // A failure we have no text of our own for shows the system's, whatever code the platform gives.
    const std::string loop = "/tmp/korvalo-loop-" + std::to_string(getpid());
    // A link that names itself cannot be resolved, so opening it fails in a way that does not
    // depend on a device or on permissions.
    ASSERT_EQ(symlink(loop.c_str(), loop.c_str()), 0);
    WCHAR loopPath[MAX_PATH];
    platform::Utf8ToWide(loop.c_str(), loopPath, MAX_PATH);
    // The same failure is provoked here to get the platform's error code. Its system text then
    // serves as the expected reason, so the test does not fix the wording itself.
    ASSERT_EQ(CreateFileW(loopPath, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    WCHAR system[Reason::kDetailCapacity];
    ASSERT_GT(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, GetLastError(), 0, system, Reason::kDetailCapacity, nullptr), 0u);
    const Case cases[] = {
        {"missing device", "/dev/korvalo-no-such-port", 4800, "no such device"},
        {"not a serial device", "/dev/null", 4800, "not a serial device"},
        {"a speed the device does not take", pty.SlavePath(), 0, "the device does not take 0 bit/s"},
        {"a link that points at itself", loop, 4800, Narrow(system)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UsePort(c.device, c.baudRate);
        // Registering again for each case starts a new record, which the count of 1 and the index
        // 0 below rely on.
        usertest::RecordMessageBoxes(IDOK, WhileBoxUp);
        LogCapture log;
        HANDLE thread = StartReader();
        ASSERT_NE(thread, nullptr);
        // The messages are collected after the thread has ended, so none can still be on its way
        // when the list is compared.
        ASSERT_TRUE(Ended(thread));

        // A failed open posts the same frame as a normal run, the first update and the closing
        // pair, so the window needs no separate path for it.
        EXPECT_EQ(TakeMessages(), (std::vector<UINT>{WM_GPS_UPDATED, WM_GPS_STOPPED, WM_GPS_UPDATED}));
        EXPECT_TRUE(ReaderRunning.load()) << "the flag is the capture's: the reader only reads it";
        ASSERT_EQ(usertest::MessageBoxesSeen(), 1);
        usertest::ShownMessageBox box{};
        ASSERT_TRUE(usertest::GetMessageBoxSeen(0, &box));
        EXPECT_EQ(Narrow(box.text.c_str()), "failed to open com port\n" + c.device + ": " + c.reason);
        EXPECT_EQ(Narrow(box.caption.c_str()), "ERROR");
        EXPECT_EQ(log.Lines().front(), "thread started");
        EXPECT_EQ(log.Lines().back(), "thread stopped");
        // A device that failed to open was not lost in use, so the wording of a lost receiver must
        // not appear in this box.
        EXPECT_EQ(Narrow(box.text.c_str()).find("unplugged"), std::string::npos);
    }
    unlink(loop.c_str());
}

TEST_F(ReaderTest, ADeviceWithoutPermissionOrInUseNamesTheReason)
{
    LogCapture log;
    Pty locked;
    ASSERT_TRUE(locked.IsOpen());
    // Mode 0600 leaves the device to its owner, so a child that has changed from root to another
    // user id is refused.
    ASSERT_EQ(chmod(locked.SlavePath().c_str(), 0600), 0);
    EXPECT_EQ(BoxTextUnprivileged(locked.SlavePath()),
              "failed to open com port\n" + locked.SlavePath() +
                  ": permission denied.\nJoin the group that owns the device (dialout on Debian, Ubuntu and "
                  "Raspberry Pi OS: sudo adduser $USER dialout), then log out and in again.");

    // Another program holds the line in exclusive mode, as gpsd does.
    Pty busy;
    ASSERT_TRUE(busy.IsOpen());
    // Read and write for everyone rules out permissions as the cause, which leaves the exclusive
    // mode set below to explain the refusal.
    ASSERT_EQ(chmod(busy.SlavePath().c_str(), 0666), 0);
    // O_NOCTTY keeps this terminal from becoming the controlling terminal of the test, and
    // O_NONBLOCK keeps the open from waiting for a carrier.
    const int holder = open(busy.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // Exclusive mode refuses further opens except by a privileged process, so this case too needs
    // the child without root. The holder stays open until the child has answered.
    ASSERT_EQ(ioctl(holder, TIOCEXCL), 0);
    EXPECT_EQ(BoxTextUnprivileged(busy.SlavePath()),
              "failed to open com port\n" + busy.SlavePath() + ": the device is in use by another program");
    close(holder);
}

// A receiver that stops sending: the reader must still see Stop at once.
TEST_F(ReaderTest, StopWithASilentReceiverEndsTheReaderWithinASecond)
{
    Pty pty;
    ASSERT_TRUE(pty.IsOpen());
    UsePort(pty.SlavePath());
    LogCapture log;
    HANDLE thread = StartReader();
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(NextMessage(), WM_GPS_UPDATED);
    ASSERT_TRUE(pty.WaitUntilRaw());
    pty.Write(WorkedExample + "\r\n");
    ASSERT_EQ(NextMessage(), WM_GPS_UPDATED);
    // After half a second of silence the sentence has been dealt with and the reader is waiting
    // for input that does not come.
    Sleep(500);

    const auto stop = std::chrono::steady_clock::now();
    ReaderRunning = false;
    // This wait has its own limit of 1000 ms, since Ended would allow the full guard time. A
    // finished thread's handle stays signalled, so Ended can wait on it again below and close it.
    EXPECT_EQ(WaitForSingleObject(thread, 1000), WAIT_OBJECT_0) << "the reader still waits for a byte";
    EXPECT_LT(std::chrono::steady_clock::now() - stop, std::chrono::milliseconds(1000));
    EXPECT_EQ(NextMessage(), WM_GPS_STOPPED);
    EXPECT_EQ(NextMessage(), WM_GPS_UPDATED);
    ASSERT_TRUE(Ended(thread));
    EXPECT_EQ(usertest::MessageBoxesSeen(), 0);
}

// A receiver that goes on talking but sends no fix (here only satellites in view) and one that falls
// silent: either way the last fix is no fix once 10 seconds have passed without a confirmation.
TEST_F(ReaderTest, AFixNotConfirmedForTenSecondsIsNoFix)
{
    for (const bool talking : {true, false}) {
        SCOPED_TRACE(talking ? "still talking" : "silent");
        Pty pty;
        ASSERT_TRUE(pty.IsOpen());
        UsePort(pty.SlavePath());
        LogCapture log;
        HANDLE thread = StartReader();
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(NextMessage(), WM_GPS_UPDATED);
        ASSERT_TRUE(pty.WaitUntilRaw());
        pty.Write(WorkedExample + "\r\n");
        ASSERT_EQ(NextMessage(), WM_GPS_UPDATED);
        const auto fixed = std::chrono::steady_clock::now();
        ASSERT_TRUE(FixValid.load());

        std::atomic<bool> sending{talking};
        // In the silent round the loop ends at once, but the thread is still created so that both
        // rounds join it in the same way.
        std::thread receiver([&] {
            while (sending) {
                pty.Write(InView + "\r\n");
                Sleep(100);
            }
        });
        // Satellites in view post no update, so in both rounds the next message is the one that
        // withdraws the fix.
        const UINT message = NextMessage();
        const auto cleared = std::chrono::steady_clock::now();
        EXPECT_EQ(message, WM_GPS_UPDATED);
        EXPECT_FALSE(FixValid.load());
        EXPECT_EQ(StatusText(), "fix not available");
        // The reader's clock starts when it takes the fix, a little before this thread sees the message.
        EXPECT_GE(cleared - fixed, std::chrono::milliseconds(9900));
        // The limits allow 100 ms below ten seconds and one second above: clearing at 10.3 seconds
        // passes, at 9.5 or 11.5 it fails.
        EXPECT_LE(cleared - fixed, std::chrono::milliseconds(11000));
        EXPECT_NE(log.Text().find("fix stale\n"), std::string::npos);

        // A new fix counts again.
        pty.Write(WorkedExample + "\r\n");
        EXPECT_EQ(NextMessage(), WM_GPS_UPDATED);
        EXPECT_TRUE(FixValid.load());
        sending = false;
        receiver.join();
        ReaderRunning = false;
        ASSERT_TRUE(Ended(thread));
        // The closing pair is removed here, or the next round would take it for the update of its
        // own start.
        TakeMessages();
    }
}

struct StatusCase {
    const char* name;
    bool fixValid;
    const char* latitude;
    char latitudeRef;
    const char* longitude;
    char longitudeRef;
    const char* altitude;
    const char* expected;
};

// The second row repeats the texts of the first with the flag off, which shows that FixValid alone
// hides a position that is still stored.
const StatusCase StatusCases[] = {
    {"with a fix", true, "5012.3456", 'N', "00845.6789", 'E', "112.4", "5012.3456,N,00845.6789,E,112.4"},
    {"without a fix", false, "5012.3456", 'N', "00845.6789", 'E', "112.4", "fix not available"},
    {"empty altitude", true, "5012.3456", 'N', "00845.6789", 'E', "", "5012.3456,N,00845.6789,E,"},
    {"southern and western", true, "3747.0873", 'S', "11744.8274", 'W', "-3.5", "3747.0873,S,11744.8274,W,-3.5"},
    {"longest texts the fix keeps", true, "5012.345678901", 'N', "00845.67890123", 'E', "-999.123456789",
     "5012.345678901,N,00845.67890123,E,-999.123456789"},
};

TEST_F(ReaderTest, StatusTextShowsTheFixOrItsAbsence)
{
    for (const StatusCase& c : StatusCases) {
        SCOPED_TRACE(c.name);
        CurrentFix.SetLatitude(c.latitude);
        CurrentFix.SetLatitudeRef(c.latitudeRef);
        CurrentFix.SetLongitude(c.longitude);
        CurrentFix.SetLongitudeRef(c.longitudeRef);
        CurrentFix.SetAltitude(c.altitude);
        // The flag is set after the texts, so the status is asked for with the whole row in place.
        FixValid = c.fixValid;
        EXPECT_EQ(StatusText(), c.expected);
    }
}

} // namespace

// The desktop's status: the kind of fix, and the satellites where the receiver gave them.
TEST_F(ReaderTest, DesktopStatusSaysTheKindOfFixAndItsSatellites)
{
    // An empty altitude turns "3D" into "2D", and a satellite count of -1 drops that part of the
    // text: "545.4" with -1 gives "3D fix, 0 s ago".
    const struct {
        const char* name;
        const char* altitude;
        int satellites;
        std::u16string fix;
    } cases[] = {
        {"3D with satellites", "545.4", 9, u"3D fix, 9 satellites, 0 s ago"},
        {"2D with satellites", "", 4, u"2D fix, 4 satellites, 0 s ago"},
        {"satellites unknown", "545.4", -1, u"3D fix, 0 s ago"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CurrentFix.SetLatitude("4807.0380");
        CurrentFix.SetLatitudeRef('N');
        CurrentFix.SetLongitude("01131.0000");
        CurrentFix.SetLongitudeRef('E');
        CurrentFix.SetAltitude(c.altitude);
        CurrentFix.details.satellites = c.satellites;
        FixValid = true;
        // The age in the text counts from this call, so "0 s ago" holds as long as the status is
        // read within the same second.
        NoteFixUpdate();
        FixStatus status;
        ReadFixStatus(true, &status);
        EXPECT_TRUE(status.valid);
        EXPECT_EQ(std::u16string(status.fix), c.fix);
    }
    // The flag is shared by the whole process, so it is put back for whatever runs next.
    FixValid = false;
}
