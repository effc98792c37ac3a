#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gps/gps_reader.h"
#include "gps/serial_link.h"
#include "gps_test_support.h"
#include "platform/testing.h"

namespace {

using Lines = std::vector<std::string>;

// A line whose characters tell their positions apart, so a wrong wrap shows.
std::string Pattern(std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

int OpenDescriptors()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr)
            ++count;
        closedir(dir);
    }
    return count;
}

std::string Narrow(const WCHAR* text)
{
    char out[512];
    return WideToUtf8(text, out, sizeof out) ? out : "(not UTF-16)";
}

class SerialLinkTest : public testing::Test {
protected:
    void SetUp() override
    {
        ReaderRunning = true;
        usertest::RecordMessageBoxes(IDOK);
    }
    void TearDown() override
    {
        usertest::SetMessageBoxHook({});
        ReaderRunning = false;
    }
};

struct LineCase {
    const char* name;
    // Each chunk is sent once the reader has taken the one before, so it arrives in reads of its own.
    std::vector<std::string> chunks;
    Lines lines;
};

const std::string Sentence80 = "$GPGGA,101530.000,5012.3456000,N,00845.678900,E,1,07,1.2,112.4,M,47.9,M,,0000*69";

const LineCase LineCases[] = {
    {"two lines in one read", {"A\r\nB\r\n"}, {"A", "B"}},
    {"LF CR and a lone CR end lines too", {"A\n\rB\rC\n"}, {"A", "B", "C"}},
    {"terminators alone give no line", {"\r\n\r\n\n", "\n", "X\r\n"}, {"X"}},
    {"a sentence in three reads is joined",
     {Sentence80.substr(0, 20), Sentence80.substr(20, 30), Sentence80.substr(50) + "\r\n"},
     {Sentence80}},
    {"127 characters come whole", {Pattern(127) + "\r\n"}, {Pattern(127)}},
    {"128 characters are lost, the next line is intact", {Pattern(128) + "\r\nnext\r\n"}, {"next"}},
    {"130 characters keep their last two", {Pattern(130) + "\r\n"}, {Pattern(130).substr(128)}},
};

TEST_F(SerialLinkTest, LinesFromAPseudoTerminal)
{
    for (const LineCase& c : LineCases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        ASSERT_TRUE(pty.IsOpen());
        UsePort(pty.SlavePath());
        LogCapture log;
        HANDLE port = OpenGpsPort();
        ASSERT_NE(port, INVALID_HANDLE_VALUE);

        std::atomic<bool> done{false};
        std::thread receiver([&] {
            long sent = 0;
            for (const std::string& chunk : c.chunks) {
                if (sent > 0)
                    log.WaitForBytesRead(sent);
                pty.Write(chunk);
                sent += static_cast<long>(chunk.size());
            }
            // A line that never comes would block the reader for good: hang up so the case fails.
            for (DWORD waited = 0; waited < GuardMs && !done; ++waited)
                Sleep(1);
            if (!done)
                pty.HangUp();
        });
        LineReader reader{};
        char line[GpsLineCapacity];
        Lines got;
        for (std::size_t i = 0; i < c.lines.size() && ReadGpsLine(&reader, line, port); ++i) {
            got.push_back(line);
            // The terminator stays in the buffer for the next call.
            EXPECT_TRUE(reader.ReadIndex < reader.ReadCount && (reader.ReadBuffer[reader.ReadIndex] == '\r' ||
                                                                reader.ReadBuffer[reader.ReadIndex] == '\n'));
        }
        done = true;
        receiver.join();
        CloseHandle(port);

        EXPECT_EQ(got, c.lines);
        int reads = 0;
        log.BytesRead(&reads);
        EXPECT_GE(reads, static_cast<int>(c.chunks.size()));
        EXPECT_EQ(usertest::MessageBoxesSeen(), 0);
    }
}

TEST_F(SerialLinkTest, HangUpShowsTheBoxAndDropsTheUnfinishedLine)
{
    Pty pty;
    ASSERT_TRUE(pty.IsOpen());
    UsePort(pty.SlavePath());
    LogCapture log;
    HANDLE port = OpenGpsPort();
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    pty.Write("$GPGGA,1015");
    pty.HangUp();

    LineReader reader{};
    char line[GpsLineCapacity];
    EXPECT_FALSE(ReadGpsLine(&reader, line, port));
    ASSERT_EQ(usertest::MessageBoxesSeen(), 1);
    usertest::ShownMessageBox box{};
    ASSERT_TRUE(usertest::GetMessageBoxSeen(0, &box));
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(Narrow(box.text.c_str()), "failed to open com port");
    EXPECT_EQ(Narrow(box.caption.c_str()), "ERROR");
    EXPECT_EQ(box.type, MB_OK);
    // The handle is still the caller's to close.
    EXPECT_TRUE(CloseHandle(port));
}

TEST_F(SerialLinkTest, AnotherWaitFailureRetriesUntilTheReaderIsStopped)
{
    HANDLE notAPort = CreateMutexW(nullptr, FALSE, nullptr);
    ASSERT_NE(notAPort, nullptr);
    LogCapture log;
    std::atomic<bool> stopRequested{false};
    std::thread stopper([&] {
        Sleep(200);
        stopRequested = true;
        ReaderRunning = false;
    });

    LineReader reader{};
    char line[GpsLineCapacity];
    EXPECT_FALSE(ReadGpsLine(&reader, line, notAPort));
    EXPECT_TRUE(stopRequested.load());
    stopper.join();
    EXPECT_EQ(usertest::MessageBoxesSeen(), 0);
    EXPECT_TRUE(log.Lines().empty());
    CloseHandle(notAPort);
}

struct OpenCase {
    const char* name;
    const char* device;  // null: the pseudo-terminal
    DWORD baudRate;
    speed_t speed;       // 0: the open must fail
    Lines log;
};

const OpenCase OpenCases[] = {
    {"2400 bit/s", nullptr, 2400, B2400, {}},
    {"4800 bit/s", nullptr, 4800, B4800, {}},
    {"9600 bit/s", nullptr, 9600, B9600, {}},
    {"missing device", "/dev/korvalo-no-such-port", 4800, 0, {"com port open failed"}},
    {"not a serial device", "/dev/null", 4800, 0, {"failed to setup COM port"}},
    {"speed the device refuses", nullptr, 12345, 0, {"failed to setup COM port"}},
};

TEST_F(SerialLinkTest, OpenConfiguresRaw8N1AtTheSpeedOrLeavesNothingOpen)
{
    for (const OpenCase& c : OpenCases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        ASSERT_TRUE(pty.IsOpen());
        UsePort(c.device ? c.device : pty.SlavePath(), c.baudRate);
        LogCapture log;
        const int descriptorsBefore = OpenDescriptors();

        HANDLE port = OpenGpsPort();

        EXPECT_EQ(log.Lines(), c.log);
        if (c.speed == 0) {
            EXPECT_EQ(port, INVALID_HANDLE_VALUE);
            EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
            continue;
        }
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
        const int slave = open(pty.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(slave, 0);
        termios t{};
        ASSERT_EQ(tcgetattr(slave, &t), 0);
        close(slave);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
        EXPECT_TRUE(CloseHandle(port));
        EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
    }
}

} // namespace
