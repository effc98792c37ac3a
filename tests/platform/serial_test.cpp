// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/extensions.h"
#include "platform/kernel.h"
#include "tests/support/pty.h"

namespace {

using support::Pty;

// Tests the serial calls against a pseudo-terminal: the slave side is opened as the port, while
// Pty acts as the device that sends bytes, hangs up and shows which termios settings arrived. A
// typical test opens the port, applies ReceiverSettings, sets timeouts and an event mask, then
// waits and reads. Where a call has to block, a second thread works the other end and is waited
// for before the port is closed. GetLastError is read directly after the call that failed.
HANDLE OpenPort(const Pty& pty)
{
    WCHAR path[64];
    platform::Utf8ToWide(pty.SlavePath().c_str(), path, 64);
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

// 8N1 at the speed, no flow control: what a receiver wants, the rest as the device reports it.
DCB ReceiverSettings(HANDLE port, DWORD baudRate)
{
    DCB dcb;
    dcb.DCBlength = sizeof dcb;
    GetCommState(port, &dcb);
    dcb.BaudRate = baudRate;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    return dcb;
}

void ReturnAtOnce(HANDLE port)
{
    // An interval of MAXDWORD with both read totals at zero is the Win32 way to ask for a read
    // that returns at once with whatever has arrived. The last two numbers concern writes only.
    COMMTIMEOUTS t{MAXDWORD, 0, 0, 10, 1000};
    ASSERT_TRUE(SetCommTimeouts(port, &t));
}

std::string ReadAll(HANDLE port)
{
    // Does one read of at most 64 bytes. It relies on ReturnAtOnce having been called; with other
    // timeouts the read could wait for the full 64.
    char buf[64];
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(port, buf, sizeof buf, &got, nullptr));
    return std::string(buf, got);
}

} // namespace

// Each pair holds the speed as a plain number for the DCB and the termios code the device must
// then report, because termios compares codes and not bit/s.
class SerialSpeed : public testing::TestWithParam<std::pair<DWORD, speed_t>> {};

TEST_P(SerialSpeed, RawEightNoneOneReachesTheDevice)
{
    Pty pty;
    ASSERT_TRUE(pty.IsOpen());
    HANDLE port = OpenPort(pty);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    const DCB dcb = ReceiverSettings(port, GetParam().first);
    ASSERT_TRUE(SetCommState(port, &dcb));

    // Looks at the settings from the device's end. Reading them back through GetCommState alone
    // would miss a mistake made the same way in both directions.
    const termios tio = pty.DeviceSettings();
    EXPECT_EQ(cfgetispeed(&tio), GetParam().second);
    EXPECT_EQ(cfgetospeed(&tio), GetParam().second);
    // The data size is a field of several bits, so it is masked and compared as a whole.
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    // Each of these flags would change, drop or act on incoming bytes; ICRNL, for one, turns a
    // carriage return into a line feed.
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | INPCK | BRKINT), 0u);
    // ICANON would hold bytes back until a line is complete, and ISIG would turn some of them into
    // signals.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    // With both at zero the driver never waits inside read, so the COMMTIMEOUTS waits have to be
    // done outside it.
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);

    DCB back;
    ASSERT_TRUE(GetCommState(port, &back));
    EXPECT_EQ(back.BaudRate, GetParam().first);
    EXPECT_EQ(back.ByteSize, 8);
    EXPECT_EQ(back.Parity, NOPARITY);
    EXPECT_EQ(back.StopBits, ONESTOPBIT);
    EXPECT_EQ(back.fOutxCtsFlow, 0u);
    EXPECT_EQ(back.fOutX, 0u);
    EXPECT_EQ(back.fInX, 0u);
    EXPECT_TRUE(CloseHandle(port));
}

INSTANTIATE_TEST_SUITE_P(ReceiverSpeeds, SerialSpeed,
                         testing::Values(std::pair<DWORD, speed_t>{2400, B2400},
                                         std::pair<DWORD, speed_t>{4800, B4800},
                                         std::pair<DWORD, speed_t>{9600, B9600}));

TEST(Serial, RefusesSettingsTheDeviceCannotTake)
{
    Pty pty;
    HANDLE port = OpenPort(pty);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DCB good = ReceiverSettings(port, 4800);
    ASSERT_TRUE(SetCommState(port, &good));
    // Each case spoils one field: no speed, nine data bits, an unknown parity, and stop value 1,
    // which in Win32 means one and a half stop bits.
    struct Case {
        DWORD baud;
        BYTE size, parity, stop;
    } cases[] = {{0, 8, NOPARITY, ONESTOPBIT},
                 {4800, 9, NOPARITY, ONESTOPBIT}, {4800, 8, 5, ONESTOPBIT}, {4800, 8, NOPARITY, 1}};
    for (const Case& c : cases) {
        // Starting from the accepted settings leaves the listed fields as the only possible cause
        // of the refusal.
        DCB dcb = good;
        dcb.BaudRate = c.baud;
        dcb.ByteSize = c.size;
        dcb.Parity = c.parity;
        dcb.StopBits = c.stop;
        EXPECT_FALSE(SetCommState(port, &dcb)) << c.baud;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // A refused DCB must not be applied in part: the device still runs at the 4800 set before the
    // loop.
    EXPECT_EQ(cfgetispeed(&static_cast<const termios&>(pty.DeviceSettings())), static_cast<speed_t>(B4800));

    // A speed without a code of its own is set in bit/s, and read back as such.
    DCB odd = good;
    odd.BaudRate = 1234;
    ASSERT_TRUE(SetCommState(port, &odd));
    DCB back{};
    ASSERT_TRUE(GetCommState(port, &back));
    EXPECT_EQ(back.BaudRate, 1234u);
    CloseHandle(port);
}

// The flag word keeps the platform's bit order; the upper 17 bits survive a Set and Get.
TEST(Serial, FlagWordLayoutAndUpperBitsKept)
{
    DCB dcb{};
    dcb.fBinary = 1;
    dcb.fOutxDsrFlow = 1;
    dcb.fDtrControl = 2;
    dcb.fTXContinueOnXoff = 1;
    dcb.fNull = 1;
    dcb.fRtsControl = 3;
    dcb.fAbortOnError = 1;
    dcb.fDummy2 = 0x1ABCD;
    DWORD word;
    // The flag word follows two DWORDs, DCBlength and BaudRate, hence offset 8.
    std::memcpy(&word, reinterpret_cast<const BYTE*>(&dcb) + 8, 4);
    // Fields wider than one bit are given values that show a wrong position or width: fDtrControl
    // 2 at bit 4 adds 0x20, and fDummy2 fills the 17 bits from bit 15 up.
    EXPECT_EQ(word, (1u << 0) | (1u << 3) | (2u << 4) | (1u << 7) | (1u << 11) | (3u << 12) | (1u << 14) |
                        (0x1ABCDu << 15));

    Pty pty;
    HANDLE port = OpenPort(pty);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    // The length field is not set beforehand; the call has to fill it in.
    DCB before;
    ASSERT_TRUE(GetCommState(port, &before));
    EXPECT_EQ(before.DCBlength, sizeof(DCB));
    EXPECT_EQ(before.fDummy2, 0u);

    DCB set = ReceiverSettings(port, 9600);
    // Alternating bits with the highest of the 17 set, so a lost or shifted bit shows. Termios has
    // no place for them, so they must be remembered along with the port.
    set.fDummy2 = 0x15555;
    ASSERT_TRUE(SetCommState(port, &set));
    DCB after;
    ASSERT_TRUE(GetCommState(port, &after));
    EXPECT_EQ(after.fDummy2, 0x15555u);
    EXPECT_EQ(after.fBinary, 1u);
    CloseHandle(port);
}

TEST(Serial, BytesWrittenToTheOtherEndAreRead)
{
    Pty pty;
    HANDLE port = OpenPort(pty);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    const DCB dcb = ReceiverSettings(port, 4800);
    ASSERT_TRUE(SetCommState(port, &dcb));
    // Starts with ones so that the zeros expected below can only come from the call.
    COMMTIMEOUTS initial{1, 1, 1, 1, 1};
    ASSERT_TRUE(GetCommTimeouts(port, &initial));
    EXPECT_EQ(initial.ReadIntervalTimeout, 0u);
    EXPECT_EQ(initial.WriteTotalTimeoutConstant, 0u);
    ReturnAtOnce(port);

    DWORD events = 0;
    // With no mask there is no event that could end the wait, so it must fail at once and not
    // block.
    EXPECT_FALSE(WaitCommEvent(port, &events, nullptr)) << "no mask armed";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));

    EXPECT_EQ(ReadAll(port), "") << "a read returns at once with nothing";
    // The length is given because the text contains a zero byte, which would otherwise end it.
    // Carriage return, line feed, 0x00 and 0xff are the bytes that a port not in raw mode could
    // alter.
    const std::string sent("$GPGGA,1*00\r\nB\n\x00\xff", 17);
    ASSERT_TRUE(pty.Write(sent));
    ASSERT_TRUE(WaitCommEvent(port, &events, nullptr));
    EXPECT_EQ(events, EV_RXCHAR);
    std::string got;
    while (got.size() < sent.size()) {
        // The bytes announced by the wait before the loop are still unread on the first pass, so a
        // wait must also return for waiting data, not just for new arrivals. The loop allows for
        // delivery in pieces.
        ASSERT_TRUE(WaitCommEvent(port, &events, nullptr));
        got += ReadAll(port);
    }
    EXPECT_EQ(got, sent);
    CloseHandle(port);
}

TEST(Serial, TotalTimeoutWaitsForTheCountOrTheTime)
{
    Pty pty;
    HANDLE port = OpenPort(pty);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    const DCB dcb = ReceiverSettings(port, 4800);
    ASSERT_TRUE(SetCommState(port, &dcb));

    // Only the constant of 30 ms counts, as the per-byte multiplier is zero. A timeout is a
    // success with fewer bytes, not an error.
    COMMTIMEOUTS shortWait{0, 0, 30, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(port, &shortWait));
    ASSERT_TRUE(pty.Write("abc"));
    char buf[16];
    DWORD got = 99;
    ASSERT_TRUE(ReadFile(port, buf, 10, &got, nullptr));
    EXPECT_EQ(std::string(buf, got), "abc") << "the time ran out before 10 bytes came";

    // The limit is a minute, so this read has to end by its count: two bytes come first, and it
    // must go on waiting for the other three.
    COMMTIMEOUTS longWait{0, 0, 60000, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(port, &longWait));
    // Static because a lambda can only become a plain thread function if it captures nothing.
    static int master;
    master = pty.Master();
    HANDLE sender = CreateThread(nullptr, 0, [](LPVOID) -> DWORD {
        Sleep(20);
        write(master, "12", 2);
        Sleep(20);
        write(master, "345", 3);
        return 0;
    }, nullptr, 0, nullptr);
    ASSERT_TRUE(ReadFile(port, buf, 5, &got, nullptr));
    EXPECT_EQ(std::string(buf, got), "12345");
    WaitForSingleObject(sender, INFINITE);
    CloseHandle(sender);
    CloseHandle(port);
}

TEST(Serial, HangUpIsTheDeviceFailure)
{
    Pty pty;
    HANDLE port = OpenPort(pty);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    const DCB dcb = ReceiverSettings(port, 4800);
    ASSERT_TRUE(SetCommState(port, &dcb));
    ReturnAtOnce(port);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));

    ASSERT_TRUE(pty.Write("last\r\n"));
    DWORD events = 0;
    ASSERT_TRUE(WaitCommEvent(port, &events, nullptr));
    // Emptied before the hang-up, so that the next wait meets the failure and no leftover data.
    EXPECT_EQ(ReadAll(port), "last\r\n");
    pty.HangUp();
    EXPECT_FALSE(WaitCommEvent(port, &events, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    // ReadAll also expects ReadFile to succeed here. A lost device therefore looks like an empty
    // read, and only WaitCommEvent tells the two apart.
    EXPECT_EQ(ReadAll(port), "") << "a read on the failed device delivers nothing";
    EXPECT_FALSE(WaitCommEvent(port, &events, nullptr)) << "the failure lasts";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_TRUE(CloseHandle(port));
}

TEST(Serial, WaitBlocksUntilTheOtherEndHangsUp)
{
    Pty pty;
    HANDLE port = OpenPort(pty);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    static Pty* other;
    other = &pty;
    HANDLE closer = CreateThread(nullptr, 0, [](LPVOID) -> DWORD {
        // Gives the main thread time to enter the wait. The result does not depend on it, as a
        // wait begun after the hang-up fails in the same way.
        Sleep(20);
        other->HangUp();
        return 0;
    }, nullptr, 0, nullptr);
    DWORD events = 0;
    EXPECT_FALSE(WaitCommEvent(port, &events, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    // The thread uses pty through a pointer, so it must be finished before pty goes out of scope.
    WaitForSingleObject(closer, INFINITE);
    CloseHandle(closer);
    CloseHandle(port);
}

// A signal that interrupts the wait (a debugger, a profiler) is not the device failure.
TEST(Serial, InterruptedWaitGoesOn)
{
    struct sigaction action {};
    // The handler does nothing but has to exist, since SIGUSR1 ends the process by default. Flags
    // stay zero, without SA_RESTART, so that a blocking system call really is interrupted.
    action.sa_handler = [](int) {};
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
    Pty pty;
    HANDLE port = OpenPort(pty);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    const DCB dcb = ReceiverSettings(port, 4800);
    ASSERT_TRUE(SetCommState(port, &dcb));
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR));
    // -1 is neither TRUE nor FALSE and stands for a wait that has not returned.
    std::atomic<BOOL> result{-1};
    std::atomic<DWORD> error{0};
    std::thread waiter([&] {
        DWORD events = 0;
        result = WaitCommEvent(port, &events, nullptr);
        // Fetched on the waiting thread, as Win32 keeps the last error per thread.
        error = GetLastError();
    });
    // Signals are spread over 25 ms so that at least some arrive while the thread is blocked.
    for (int i = 0; i < 5; ++i) {
        Sleep(5);
        pthread_kill(waiter.native_handle(), SIGUSR1);
    }
    EXPECT_EQ(result.load(), -1) << "still waiting";
    ASSERT_TRUE(pty.Write("$"));
    waiter.join();
    EXPECT_EQ(result.load(), TRUE) << "error " << error.load();
    // Restored only after the thread has been joined, so no signal can meet the default action.
    sigaction(SIGUSR1, &old, nullptr);
    CloseHandle(port);
}

TEST(Serial, OpenFailures)
{
    HANDLE port = CreateFileW(u"/dev/korvalo-no-such-port", GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(port, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    // A plain file opens but is no serial device: its settings cannot be applied.
    char path[] = "/tmp/korvalo-not-a-port-XXXXXX";
    // mkstemp writes the final name into path, which must therefore be an array and not a literal.
    // Only the name is needed, so the descriptor is closed.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    WCHAR widePath[64];
    platform::Utf8ToWide(path, widePath, 64);
    port = CreateFileW(widePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DCB dcb;
    EXPECT_FALSE(GetCommState(port, &dcb));
    dcb.BaudRate = 4800;
    dcb.ByteSize = 8;
    EXPECT_FALSE(SetCommState(port, &dcb));
    CloseHandle(port);
    unlink(path);

    DWORD got;
    char buf[4];
    EXPECT_FALSE(ReadFile(port, buf, 4, &got, nullptr)) << "the handle is closed";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}
