// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gps/serial_link.h"
#include "gps_test_support.h"

namespace {

using Lines = std::vector<std::string>;

// A line whose characters tell their positions apart, so a wrong cut shows.
std::string Pattern(std::size_t length)
{
    // The letters repeat every 26 characters, so Pattern(127) ends in 'w' and Pattern(128) in 'x'.
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
        text += static_cast<char>('a' + i % 26);
    return text;
}

// The count takes in "." and ".." and the descriptor that opendir itself holds, so it means
// something only when compared with another call's count. It is 0 if the folder cannot be opened.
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

// Lines until the device fails; NoLine results are waited through.
Lines ReadUntilFailure(LineReader* reader, HANDLE port, std::size_t most)
{
    Lines lines;
    // The size is tested before the read, so a full list ends the loop without another read that
    // might wait.
    for (LineRead read; lines.size() < most && (read = ReadGpsLine(reader, port)) != LineRead::Failed;) {
        if (read == LineRead::Line)
            lines.push_back(reader->line);
    }
    return lines;
}

// One row of the table: what the receiver sends and the lines the reader must give for it, in
// order.
struct LineCase {
    const char* name;
    // Each chunk is sent once the reader has taken the one before, so it arrives in reads of its own.
    std::vector<std::string> chunks;
    Lines lines;
};

// Exactly 80 characters long; the three-read case cuts it at 20 and 50, into pieces of 20, 30 and
// 30.
const std::string Sentence80 = "$GPGGA,101530.000,5012.3456000,N,00845.678900,E,1,07,1.2,112.4,M,47.9,M,,0000*69";

// The 127 and 128 rows sit on both sides of the longest line the reader gives. In the 300 row a
// reader that dropped just its first part would return the rest as a line before "next". The
// binary row passes its length, 6, because the NUL inside the literal would otherwise end the
// string after two bytes.
const LineCase LineCases[] = {
    {"two lines in one read", {"A\r\nB\r\n"}, {"A", "B"}},
    {"LF CR and a lone CR end lines too", {"A\n\rB\rC\n"}, {"A", "B", "C"}},
    {"terminators alone give no line", {"\r\n\r\n\n", "\n", "X\r\n"}, {"X"}},
    {"a sentence in three reads is joined",
     {Sentence80.substr(0, 20), Sentence80.substr(20, 30), Sentence80.substr(50) + "\r\n"},
     {Sentence80}},
    {"127 characters come whole", {Pattern(127) + "\r\n"}, {Pattern(127)}},
    {"128 characters are dropped whole, the next line is intact", {Pattern(128) + "\r\nnext\r\n"}, {"next"}},
    {"300 characters in many reads leave no tail", {Pattern(100), Pattern(100), Pattern(100) + "\r\nnext\r\n"},
     {"next"}},
    {"binary bytes before the sentence", {std::string("\xa0\xa2\x00\x18\xb0\xb3", 6) + Sentence80 + "\r\n"},
     {Sentence80}},
    {"NUL bytes before the sentence", {std::string(5, '\0') + Sentence80 + "\r\n"}, {Sentence80}},
    {"a second '$' starts the sentence anew", {"$GPGGA,1015$GPGSA,A,3\r\n"}, {"$GPGSA,A,3"}},
    {"a sentence after 200 bytes of binary on its line",
     {std::string(200, '\x81'), Sentence80 + "\r\n"},
     {Sentence80}},
};

TEST(LineReader, LinesFromAPseudoTerminal)
{
    // A new pseudo-terminal, log and reader for each row, so no unfinished line or byte count
    // carries over to the next.
    for (const LineCase& c : LineCases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        ASSERT_TRUE(pty.IsOpen());
        UsePort(pty.SlavePath());
        LogCapture log;
        HANDLE port = OpenPort();
        ASSERT_NE(port, INVALID_HANDLE_VALUE);

        // The sending has to run beside the reading, as it waits for the log to show what the
        // reader took. The thread holds references to c, log and pty, so it must be joined before
        // they go out of scope.
        std::thread receiver([&] {
            long sent = 0;
            for (const std::string& chunk : c.chunks) {
                // The wait is for the running total, not for one chunk. With the sentence in three
                // pieces it waits for 20, then 50, and before the hang-up for 82, the last two
                // being CR and LF.
                if (sent > 0)
                    log.WaitForBytesRead(sent);
                pty.Write(chunk);
                sent += static_cast<long>(chunk.size());
            }
            // The receiver goes away once it has sent all: the reader reports that after the lines.
            log.WaitForBytesRead(sent);
            pty.HangUp();
        });
        LineReader reader{};
        // Room for one line more than expected: a surplus line is then collected and fails the
        // comparison, while a correct run ends at the hang-up.
        const Lines got = ReadUntilFailure(&reader, port, c.lines.size() + 1);
        receiver.join();
        CloseHandle(port);

        EXPECT_EQ(got, c.lines);
        // Each chunk needs a read of its own, so fewer reads than chunks would mean that chunks
        // were merged and the joining was not tested. A chunk may take several reads, hence no
        // exact number.
        int reads = 0;
        log.BytesRead(&reads);
        EXPECT_GE(reads, static_cast<int>(c.chunks.size()));
    }
}

TEST(LineReader, ASilentReceiverGivesNoLineWithinTheWaitAndTheHangUpIsAFailure)
{
    Pty pty;
    ASSERT_TRUE(pty.IsOpen());
    UsePort(pty.SlavePath());
    LogCapture log;
    HANDLE port = OpenPort();
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    LineReader reader{};

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadGpsLine(&reader, port), LineRead::NoLine);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The call has to use up its wait: 20 ms of slack below for the timer's grain, 300 ms above
    // for a busy machine.
    EXPECT_GE(waited, std::chrono::milliseconds(ReadWaitMs - 20));
    EXPECT_LT(waited, std::chrono::milliseconds(ReadWaitMs + 300));

    // An unfinished line is dropped with the device.
    pty.Write("$GPGGA,1015");
    // The eleven characters are taken in but lack a line end, so the result is the same as for
    // silence.
    EXPECT_EQ(ReadGpsLine(&reader, port), LineRead::NoLine);
    pty.HangUp();
    EXPECT_EQ(ReadGpsLine(&reader, port), LineRead::Failed);
    // The handle is still the caller's to close.
    EXPECT_TRUE(CloseHandle(port));
    // None of the three calls gave a line, so the log must not speak of one either.
    EXPECT_EQ(log.Text().find("gps line get"), std::string::npos);
}

// A stream that never ends a line must still hand control back after each read.
TEST(LineReader, EndlessBytesWithoutALineEndStillReturnAfterEachRead)
{
    Pty pty;
    ASSERT_TRUE(pty.IsOpen());
    UsePort(pty.SlavePath());
    LogCapture log;
    HANDLE port = OpenPort();
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    // Four buffers' worth is queued before the first read. The write must succeed, or the calls
    // below could give NoLine from mere silence and prove nothing.
    ASSERT_TRUE(pty.Write(std::string(4 * ReadBufferSize, 'x')));
    LineReader reader{};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ReadGpsLine(&reader, port), LineRead::NoLine);
    // NoLine alone does not tell this from an idle port; the flag shows that the bytes were read
    // and ran past the longest line.
    EXPECT_TRUE(reader.overlong);
    CloseHandle(port);
}

TEST(LineReader, AnotherReadFailureIsNoLineAfterAPause)
{
    // A mutex is a valid handle that cannot be read like a port, so the read fails for a reason
    // other than a device that went away.
    HANDLE notAPort = CreateMutexW(nullptr, FALSE, nullptr);
    ASSERT_NE(notAPort, nullptr);
    LogCapture log;
    LineReader reader{};
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ReadGpsLine(&reader, notAPort), LineRead::NoLine);
    // Four calls in at least 150 ms is a little under 40 ms each. Without the pause a caller that
    // loops on NoLine would keep a processor busy.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150)) << "it must not spin";
    EXPECT_TRUE(log.Lines().empty());
    CloseHandle(notAPort);
}

// Linux's speed code for a speed in bit/s of its own, which the C library does not name.
constexpr speed_t OtherSpeedCode = 0010000;

// The speed decides which half of the test a row goes through. B0 is 0 on Linux, so no row that
// must open can be mistaken for a failing one.
struct OpenCase {
    const char* name;
    const char* device;  // null: the pseudo-terminal
    DWORD baudRate;
    speed_t speed;       // 0: the open must fail; OtherSpeedCode: a speed without a code of its own
    Lines log;
    int error;          // the errno the reason carries
    const char* detail; // what the user reads after the device's name
};

// The failing rows stop at different steps, as their log lines show: the missing device at the
// open, /dev/null and speed 0 at the setup after it.
const OpenCase OpenCases[] = {
    {"2400 bit/s", nullptr, 2400, B2400, {}, 0, ""},
    {"4800 bit/s", nullptr, 4800, B4800, {}, 0, ""},
    {"9600 bit/s", nullptr, 9600, B9600, {}, 0, ""},
    {"19200 bit/s", nullptr, 19200, B19200, {}, 0, ""},
    {"38400 bit/s", nullptr, 38400, B38400, {}, 0, ""},
    {"57600 bit/s", nullptr, 57600, B57600, {}, 0, ""},
    {"115200 bit/s", nullptr, 115200, B115200, {}, 0, ""},
    {"an odd stored speed the device takes", nullptr, 14400, OtherSpeedCode, {}, 0, ""},
    {"missing device", "/dev/korvalo-no-such-port", 4800, 0, {"com port open failed"}, ENOENT, "no such device"},
    {"not a serial device", "/dev/null", 4800, 0, {"failed to setup COM port"}, ENOTTY, "not a serial device"},
    {"speed 0", nullptr, 0, 0, {"failed to setup COM port"}, EINVAL, "the device does not take 0 bit/s"},
};

// The speed in bit/s as Linux reports it, for a speed without a code of its own.
unsigned OtherSpeed(int fd)
{
    // The layout must match the kernel's termios2 field for field. _IOR puts the size of t, 16 + 1
    // + 19 + 4 + 4 = 44 bytes, into the request number, so a changed field would make it another
    // request.
    struct {
        tcflag_t flags[4];
        cc_t line;
        cc_t cc[19];
        speed_t ispeed;
        speed_t ospeed;
    } t{};
    return ioctl(fd, _IOR('T', 0x2A, decltype(t)), &t) == 0 ? t.ispeed : 0;
}

TEST(SerialPort, OpenConfiguresRaw8N1AtTheSpeedOrSaysWhyNot)
{
    for (const OpenCase& c : OpenCases) {
        SCOPED_TRACE(c.name);
        Pty pty;
        ASSERT_TRUE(pty.IsOpen());
        UsePort(c.device ? c.device : pty.SlavePath(), c.baudRate);
        LogCapture log;
        // Counted once the pseudo-terminal and the log exist, so that a difference later comes
        // from the port alone.
        const int descriptorsBefore = OpenDescriptors();

        Reason reason;
        HANDLE port = OpenGpsPort(CurrentPortSettings(), &reason);

        // Checked for the rows that open too: their list is empty, so a successful open must log
        // nothing.
        EXPECT_EQ(log.Lines(), c.log);
        if (c.speed == 0) {
            EXPECT_EQ(port, INVALID_HANDLE_VALUE);
            EXPECT_EQ(reason.Error(), c.error);
            EXPECT_EQ(support::Narrow(reason.Detail()), c.detail);
            // A device that opened but failed its setup, such as /dev/null, must have been closed
            // again.
            EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
            continue;
        }
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
        // Terminal settings belong to the device and not to a descriptor, so a second descriptor
        // sees what OpenGpsPort set. O_NOCTTY keeps the terminal from becoming the test's
        // controlling one.
        const int slave = open(pty.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(slave, 0);
        termios t{};
        ASSERT_EQ(tcgetattr(slave, &t), 0);
        // For 14400 the code says merely that the speed is another one; the number itself has to
        // be asked for separately.
        if (c.speed == OtherSpeedCode) {
            EXPECT_EQ(OtherSpeed(slave), c.baudRate);
        }
        close(slave);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        // Any of these would change the bytes before LineReader sees them: CR and LF translated or
        // lost, XON and XOFF swallowed, the eighth bit cut off.
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        // With both at 0 a read returns at once with what is there, so the terminal driver does
        // none of the waiting.
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
        EXPECT_TRUE(CloseHandle(port));
        EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
    }
}

} // namespace
