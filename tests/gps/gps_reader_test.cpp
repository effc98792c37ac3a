#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gps/gps_fix.h"
#include "gps/gps_reader.h"
#include "gps/serial_link.h"
#include "gps_test_support.h"
#include "platform/testing.h"

namespace {

using Lines = std::vector<std::string>;

const std::string WorkedExample = "$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000*59";
const std::string NoFix = "$GPGGA,101531.000,,,,,0,00,,,M,,M,,*7F";
const std::string Satellites = "$GPGSA,A,3,04,05,09,12,17,24,25,29,,,,,1.6,0.9,1.3*39";
const std::string BadChecksum = "$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000*58";
const std::string InView = "$GPGSV,3,1,12,01,05,060,18,02,17,259,43,04,56,287,28,09,08,277,28*77";

std::string Narrow(const WCHAR* text)
{
    char out[512];
    return WideToUtf8(text, out, sizeof out) ? out : "(not UTF-16)";
}

std::string StatusText()
{
    WCHAR text[60];
    std::fill(std::begin(text), std::end(text), u'#');
    FixStatusText(text);
    return Narrow(text);
}

int CountLines(const Lines& lines, const std::string& prefix)
{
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
        usertest::SetMessageBoxHook({});
        GpsTest::TearDown();
    }

    // As the Start button does; the handle is kept only so that the test can wait for the end.
    static HANDLE StartReader()
    {
        ReaderRunning = true;
        return CreateThread(nullptr, 0, GpsReader, nullptr, 0, nullptr);
    }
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
    EXPECT_EQ(NextMessage(), WM_GPS_UPDATED);
    ASSERT_TRUE(pty.WaitUntilRaw());

    pty.Write(WorkedExample + "\r\n" + Satellites + "\r\n" + BadChecksum + "\r\n" + NoFix + "\r\n");
    EXPECT_EQ(NextMessage(), WM_GPS_UPDATED);
    EXPECT_EQ(NextMessage(), WM_GPS_UPDATED);
    ReaderRunning = false;
    pty.Write(InView + "\r\n");
    EXPECT_EQ(NextMessage(), WM_GPS_STOPPED);
    EXPECT_EQ(NextMessage(), WM_GPS_UPDATED);
    ASSERT_TRUE(Ended(thread));
    EXPECT_TRUE(TakeMessages().empty());

    Lines lines = log.LinesWithoutReads();
    // The stop may reach the reader before or while it waits for the line sent after it.
    const auto late = std::find(lines.begin(), lines.end(), "gps line get : " + InView);
    if (late != lines.end() && late + 1 != lines.end() && *(late + 1) == "thread stopped")
        lines.erase(late);
    const Lines expected = {"thread started",
                            "gps line get : " + WorkedExample,
                            "fixQuality = 1",
                            "lat = 5012.3456,N",
                            "lng = 00845.6789,E",
                            "alt = 112.4",
                            "gps line get : " + Satellites,
                            "gps line get : " + BadChecksum,
                            "checksum failed,59,58",
                            "gps line get : " + NoFix,
                            "fixQuality = 0",
                            "lat = ,,",
                            "lng = ,,",
                            "alt = ",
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

    std::atomic<bool> streaming{true};
    std::thread receiver([&] {
        while (streaming) {
            pty.Write(WorkedExample + "\r\n");
            Sleep(5);
        }
    });
    for (DWORD waited = 0; waited < GuardMs && CountLines(log.Lines(), "gps line get : ") < 3; ++waited)
        Sleep(1);
    ReaderRunning = false;
    const int linesAtStop = CountLines(log.Lines(), "gps line get : ");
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
    EXPECT_EQ(TakeMessages(), expected);
    EXPECT_FALSE(FixValid.load());
    EXPECT_EQ(StatusText(), "fix not available");
}

TEST_F(ReaderTest, MissingPortEndsTheRunAtOnce)
{
    UsePort("/dev/korvalo-no-such-port");
    LogCapture log;
    HANDLE thread = StartReader();
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(Ended(thread));

    EXPECT_EQ(log.Lines(), (Lines{"thread started", "com port open failed", "thread stopped"}));
    EXPECT_EQ(TakeMessages(), (std::vector<UINT>{WM_GPS_UPDATED, WM_GPS_STOPPED, WM_GPS_UPDATED}));
    EXPECT_FALSE(ReaderRunning.load());
    EXPECT_EQ(usertest::MessageBoxesSeen(), 0);
}

TEST_F(ReaderTest, HangUpMidLineShowsTheBoxThenStops)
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
    pty.Write("$GPGGA,1015");
    ASSERT_TRUE(log.WaitForBytesRead(static_cast<long>(WorkedExample.size() + 2 + 11)));
    pty.HangUp();

    EXPECT_EQ(NextMessage(), WM_GPS_STOPPED);
    EXPECT_EQ(NextMessage(), WM_GPS_UPDATED);
    ASSERT_TRUE(Ended(thread));
    EXPECT_TRUE(TakeMessages().empty());

    ASSERT_EQ(usertest::MessageBoxesSeen(), 1);
    usertest::ShownMessageBox box{};
    ASSERT_TRUE(usertest::GetMessageBoxSeen(0, &box));
    EXPECT_EQ(Narrow(box.text.c_str()), "failed to open com port");
    EXPECT_EQ(Narrow(box.caption.c_str()), "ERROR");
    EXPECT_EQ(box.type, MB_OK);
    // While the box was up the last fix still showed and the reader had not yet ended.
    EXPECT_TRUE(AtBox.fixValid);
    EXPECT_FALSE(AtBox.stoppedPosted);
    EXPECT_EQ(AtBox.status, "5012.3456,N,00845.6789,E,112.4");

    EXPECT_FALSE(FixValid.load());
    EXPECT_FALSE(ReaderRunning.load());
    EXPECT_EQ(StatusText(), "fix not available");
    EXPECT_STREQ(CurrentFix.GetLatitude(), "5012.3456");
    const Lines lines = log.LinesWithoutReads();
    EXPECT_EQ(CountLines(lines, "gps line get : "), 1);
    EXPECT_EQ(lines.back(), "thread stopped");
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

const StatusCase StatusCases[] = {
    {"with a fix", true, "5012.3456", 'N', "00845.6789", 'E', "112.4", "5012.3456,N,00845.6789,E,112.4"},
    {"without a fix", false, "5012.3456", 'N', "00845.6789", 'E', "112.4", "fix not available"},
    {"empty altitude", true, "5012.3456", 'N', "00845.6789", 'E', "", "5012.3456,N,00845.6789,E,"},
    {"southern and western", true, "3747.0873", 'S', "11744.8274", 'W', "-3.5", "3747.0873,S,11744.8274,W,-3.5"},
    {"longest texts the parser stores", true, "5012.3456789", 'N', "00845.678901", 'E', "12345678.901",
     "5012.3456789,N,00845.678901,E,12345678.901"},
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
        FixValid = c.fixValid;
        EXPECT_EQ(StatusText(), c.expected);
    }
}

} // namespace
