// SPDX-License-Identifier: GPL-3.0-or-later
// Serial devices over termios and poll; ReadFile reads network streams too, which read like them.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "platform/extensions.h"
#include "platform/kernel/errno_map.h"
#include "platform/kernel/serial_port.h"

namespace {

using kernel::Fail;
using kernel::Port;
using kernel::SerialPort;

struct Speed {
    DWORD rate;
    speed_t code;
};
constexpr Speed Speeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000}};

// Linux's own termios record, which carries a speed in bit/s beside the code BOTHER; the C
// library's termios has no room for one.
struct KernelTermios {
    tcflag_t c_iflag;
    tcflag_t c_oflag;
    tcflag_t c_cflag;
    tcflag_t c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed;
    speed_t c_ospeed;
};
constexpr tcflag_t KernelCbaud = 0x100F;
constexpr tcflag_t KernelBother = 0x1000;
// _IOR and _IOW put sizeof(KernelTermios), 44 bytes, into the request number, so a field changed
// above makes a request the kernel does not know.
constexpr unsigned long GetKernelTermios = _IOR('T', 0x2A, KernelTermios);
constexpr unsigned long SetKernelTermios = _IOW('T', 0x2B, KernelTermios);

// A speed without a code of its own, in bit/s; true once the device reports it back.
bool SetOtherSpeed(int fd, DWORD rate)
{
    KernelTermios t{};
    if (ioctl(fd, GetKernelTermios, &t) != 0)
        return false;
    // The word holds the output speed code in its low half and the input code 16 bits higher. Both
    // become BOTHER, since only then do c_ospeed and c_ispeed count; the other flags stay as just
    // read.
    t.c_cflag = (t.c_cflag & ~(KernelCbaud | (KernelCbaud << 16))) | KernelBother | (KernelBother << 16);
    t.c_ispeed = rate;
    t.c_ospeed = rate;
    // Read again after the set, because a driver may accept the request and settle on a rate it
    // can reach. The match is exact: 250000 asked and 249999 reported gives false.
    return ioctl(fd, SetKernelTermios, &t) == 0 && ioctl(fd, GetKernelTermios, &t) == 0 &&
           (t.c_cflag & KernelCbaud) == KernelBother && t.c_ispeed == rate;
}

DWORD OtherSpeed(int fd)
{
    KernelTermios t{};
    return ioctl(fd, GetKernelTermios, &t) == 0 && (t.c_cflag & KernelCbaud) == KernelBother ? t.c_ispeed : 0;
}

// The flag word sits right after BaudRate; its bit layout is the platform's, low bit first.
constexpr std::size_t FlagWordOffset = 8;
// The flags are bit-fields, which offsetof cannot take, so their place is pinned from both
// neighbours: BaudRate must end at byte 8 and wReserved start at byte 12.
static_assert(offsetof(DCB, BaudRate) + sizeof(DWORD) == FlagWordOffset);
static_assert(offsetof(DCB, wReserved) == FlagWordOffset + sizeof(DWORD));
constexpr DWORD LowFlagsMask = 0x7FFF;

DWORD FlagWord(const DCB* dcb)
{
    DWORD word;
    std::memcpy(&word, reinterpret_cast<const BYTE*>(dcb) + FlagWordOffset, sizeof word);
    return word;
}

void SetFlagWord(DCB* dcb, DWORD word)
{
    std::memcpy(reinterpret_cast<BYTE*>(dcb) + FlagWordOffset, &word, sizeof word);
}


int BytesPending(int fd)
{
    int pending = 0;
    return ioctl(fd, FIONREAD, &pending) == 0 ? pending : 0;
}

// RTS goes through the same two comparisons, so RTS_CONTROL_ENABLE and RTS_CONTROL_DISABLE must
// have the values of their DTR twins. Another control value, such as a handshake mode, leaves the
// line as it is.
void SetModemLine(int fd, int line, DWORD control)
{
    // DTR and RTS follow ENABLE and DISABLE; devices without modem lines (a pseudo-terminal) refuse
    // the request, which is no failure of the port.
    if (control == DTR_CONTROL_ENABLE)
        ioctl(fd, TIOCMBIS, &line);
    else if (control == DTR_CONTROL_DISABLE)
        ioctl(fd, TIOCMBIC, &line);
}

// What has arrived, or the first byte to come within waitMs; a device that failed is a failure once
// nothing is left to read.
BOOL ReadFirstBytes(const SerialPort& port, BYTE* bytes, DWORD n, DWORD* read, DWORD waitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        const ssize_t got = ::read(port.fd, bytes, n);
        if (got > 0) {
            *read = static_cast<DWORD>(got);
            return TRUE;
        }
        // EIO and a reset connection mean the other side is gone, as does a read of 0 bytes on a
        // network stream. On a terminal 0 bytes only means that nothing has come yet, so the loop
        // goes on to poll.
        if ((got < 0 && (errno == EIO || errno == ECONNRESET)) || (got == 0 && port.network))
            return Fail(ERROR_GEN_FAILURE);
        if (got < 0 && errno != EAGAIN && errno != EINTR)
            return Fail(kernel::ErrorFromErrno(errno));
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A time-out is a success without bytes: *read keeps the 0 that ReadFile stored before the
        // call. The cast drops fractions, so less than a millisecond left counts as none.
        if (left.count() <= 0)
            return TRUE;
        pollfd p{port.fd, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            return Fail(kernel::ErrorFromErrno(errno));
        // poll reports a hang-up even while received bytes wait; as long as some are pending, the
        // next round reads them instead.
        if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && BytesPending(port.fd) == 0)
            return Fail(ERROR_GEN_FAILURE);
    }
}

} // namespace


// Opens only what exists, and only for reading; the unnamed arguments are ignored. A path that is
// not well-formed UTF-16 or too long for the buffer is an invalid parameter. On success the
// SerialPort owns the descriptor and closes it when destroyed.
HANDLE CreateFileW(LPCWSTR path, DWORD, DWORD, void*, DWORD disposition, DWORD, HANDLE)
{
    char device[platform::kBytePathCapacity];
    if (path == nullptr || disposition != OPEN_EXISTING || !platform::WideToUtf8(path, device, sizeof device)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Non-blocking, so that neither the open (a line waiting for carrier) nor a read can hang; the
    // waits are done by poll.
    const int fd = open(device, O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        SetLastError(kernel::ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    // One reader per receiver, as other serial programs keep it: two would split its sentences. The
    // lock also holds against root, whom TIOCEXCL lets through; a device that is no terminal (a
    // FIFO, a file) has no TIOCEXCL and is only locked.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        close(fd);
        SetLastError(error == EWOULDBLOCK ? ERROR_BUSY : kernel::ErrorFromErrno(error));
        return INVALID_HANDLE_VALUE;
    }
    ioctl(fd, TIOCEXCL);
    return kernel::Insert(std::make_shared<SerialPort>(fd));
}

BOOL GetCommState(HANDLE h, DCB* dcb)
{
    const auto port = Port(h);
    if (port == nullptr || dcb == nullptr)
        return dcb == nullptr ? Fail(ERROR_INVALID_PARAMETER) : FALSE;
    std::memset(dcb, 0, sizeof *dcb);
    dcb->DCBlength = sizeof(DCB);
    termios tio;
    if (tcgetattr(port->fd, &tio) != 0)
        return Fail(kernel::ErrorFromErrno(errno));

    const speed_t speed = cfgetispeed(&tio);
    // First the rate without a code, then the table: for B9600 OtherSpeed gives 0 and the loop
    // stores 9600. A speed neither of them knows is reported as 0.
    dcb->BaudRate = OtherSpeed(port->fd);
    for (const Speed& s : Speeds)
        if (s.code == speed)
            dcb->BaudRate = s.rate;
    int lines = 0;
    const bool haveLines = ioctl(port->fd, TIOCMGET, &lines) == 0;
    dcb->fBinary = 1;
    dcb->fParity = (tio.c_iflag & INPCK) != 0;
    dcb->fOutxCtsFlow = (tio.c_cflag & CRTSCTS) != 0;
    dcb->fDtrControl = haveLines && (lines & TIOCM_DTR) ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb->fOutX = (tio.c_iflag & IXON) != 0;
    dcb->fInX = (tio.c_iflag & IXOFF) != 0;
    dcb->fRtsControl = haveLines && (lines & TIOCM_RTS) ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    // Must follow the bit-field assignments above: it keeps the low 15 bits they wrote and fills
    // bits 15 to 31 from the last successful SetCommState, so they survive a get and set cycle.
    SetFlagWord(dcb, (FlagWord(dcb) & LowFlagsMask) | port->upperFlags);

    switch (tio.c_cflag & CSIZE) {
    case CS5: dcb->ByteSize = 5; break;
    case CS6: dcb->ByteSize = 6; break;
    case CS7: dcb->ByteSize = 7; break;
    default: dcb->ByteSize = 8; break;
    }
    dcb->Parity = (tio.c_cflag & PARENB) ? ((tio.c_cflag & PARODD) ? ODDPARITY : EVENPARITY) : NOPARITY;
    dcb->StopBits = (tio.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    dcb->XonChar = static_cast<char>(tio.c_cc[VSTART]);
    dcb->XoffChar = static_cast<char>(tio.c_cc[VSTOP]);
    return TRUE;
}

// Checks the arguments before touching the device, applies the settings with tcsetattr, reads them
// back, and only then moves the modem lines and stores the upper flags. A failure after tcsetattr
// does not undo what the device took, but upperFlags keeps its former value.
BOOL SetCommState(HANDLE h, const DCB* dcb)
{
    const auto port = Port(h);
    if (port == nullptr)
        return FALSE;
    if (dcb == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    const Speed* speed = nullptr;
    for (const Speed& s : Speeds)
        if (s.rate == dcb->BaudRate)
            speed = &s;
    tcflag_t size;
    switch (dcb->ByteSize) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return Fail(ERROR_INVALID_PARAMETER);
    }
    if (dcb->BaudRate == 0 || dcb->Parity > EVENPARITY ||
        (dcb->StopBits != ONESTOPBIT && dcb->StopBits != TWOSTOPBITS))
        return Fail(ERROR_INVALID_PARAMETER);

    termios tio;
    if (tcgetattr(port->fd, &tio) != 0)
        return Fail(kernel::ErrorFromErrno(errno));
    cfmakeraw(&tio);
    // cfmakeraw leaves some of these flags alone, such as IXOFF, CSTOPB and CRTSCTS. Without the
    // clearing, settings from earlier use would survive a DCB that does not ask for them.
    tio.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= size | CLOCAL | CREAD;
    if (dcb->Parity != NOPARITY) {
        tio.c_cflag |= PARENB | (dcb->Parity == ODDPARITY ? PARODD : 0);
        if (dcb->fParity)
            tio.c_iflag |= INPCK;
    }
    if (dcb->StopBits == TWOSTOPBITS)
        tio.c_cflag |= CSTOPB;
    if (dcb->fOutxCtsFlow)
        tio.c_cflag |= CRTSCTS;
    if (dcb->fOutX)
        tio.c_iflag |= IXON;
    if (dcb->fInX)
        tio.c_iflag |= IXOFF;
    // With both at 0 a terminal read returns at once with what is there; the waiting is left to
    // poll in the read functions.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (speed != nullptr) {
        cfsetispeed(&tio, speed->code);
        cfsetospeed(&tio, speed->code);
    }
    if (tcsetattr(port->fd, TCSANOW, &tio) != 0)
        return Fail(kernel::ErrorFromErrno(errno));
    // tcsetattr succeeds when any part was applied; a speed or size the device refused is a failure.
    termios applied;
    // For 9600 the codes are compared. 250000 has no row in Speeds, so tio still carried the old
    // speed and SetOtherSpeed sets the new one here. It must come after tcsetattr, which would
    // write the old speed over it.
    if (tcgetattr(port->fd, &applied) != 0 || (applied.c_cflag & CSIZE) != size ||
        (speed != nullptr ? cfgetispeed(&applied) != speed->code : !SetOtherSpeed(port->fd, dcb->BaudRate)))
        return Fail(ERROR_INVALID_PARAMETER);

    SetModemLine(port->fd, TIOCM_DTR, dcb->fDtrControl);
    SetModemLine(port->fd, TIOCM_RTS, dcb->fRtsControl);
    port->upperFlags = FlagWord(dcb) & ~LowFlagsMask;
    return TRUE;
}

BOOL GetCommTimeouts(HANDLE h, COMMTIMEOUTS* t)
{
    const auto port = Port(h);
    if (port == nullptr)
        return FALSE;
    if (t == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    *t = port->timeouts;
    return TRUE;
}

BOOL SetCommTimeouts(HANDLE h, const COMMTIMEOUTS* t)
{
    const auto port = Port(h);
    if (port == nullptr)
        return FALSE;
    if (t == nullptr)
        return Fail(ERROR_INVALID_PARAMETER);
    port->timeouts = *t;
    return TRUE;
}

// Received bytes are the one event offered. A mask of 0 is accepted, and WaitCommEvent then fails
// until EV_RXCHAR is set.
BOOL SetCommMask(HANDLE h, DWORD mask)
{
    const auto port = Port(h);
    if (port == nullptr)
        return FALSE;
    if ((mask & ~EV_RXCHAR) != 0)
        return Fail(ERROR_INVALID_PARAMETER);
    port->mask = mask;
    return TRUE;
}

BOOL WaitCommEvent(HANDLE h, DWORD* events, void* overlapped)
{
    // This shared_ptr keeps the SerialPort and its descriptor open through the unlimited wait
    // below, even if the handle table drops its own reference meanwhile.
    const auto port = Port(h);
    if (port == nullptr)
        return FALSE;
    if (overlapped != nullptr || (port->mask & EV_RXCHAR) == 0)
        return Fail(ERROR_INVALID_PARAMETER);
    for (;;) {
        pollfd p{port->fd, POLLIN, 0};
        const int ready = poll(&p, 1, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return Fail(kernel::ErrorFromErrno(errno));
        }
        if (p.revents & POLLNVAL)
            return Fail(ERROR_INVALID_HANDLE);
        // Bytes that arrived before a hang-up are still delivered; the failure shows on the next wait.
        if (BytesPending(port->fd) > 0 || !(p.revents & (POLLHUP | POLLERR))) {
            if (events != nullptr)
                *events = EV_RXCHAR;
            return TRUE;
        }
        return Fail(ERROR_GEN_FAILURE);
    }
}

// The time-outs choose between three ways: return at once with what is there, wait for the first
// bytes (ReadFirstBytes), or collect n bytes until a deadline. Running out of time is TRUE, so
// callers must look at *read.
BOOL ReadFile(HANDLE h, void* buffer, DWORD n, DWORD* read, void* overlapped)
{
    const auto port = Port(h);
    if (port == nullptr)
        return FALSE;
    if (read == nullptr || overlapped != nullptr || (buffer == nullptr && n > 0))
        return Fail(ERROR_INVALID_PARAMETER);
    *read = 0;
    const COMMTIMEOUTS& t = port->timeouts;
    const bool atOnce = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
                        t.ReadTotalTimeoutConstant == 0;
    if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
        t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < MAXDWORD)
        return ReadFirstBytes(*port, static_cast<BYTE*>(buffer), n, read, t.ReadTotalTimeoutConstant);
    // Otherwise wait until n bytes came or the total time-out passed (none when both totals are 0).
    const unsigned long long totalMs =
        static_cast<unsigned long long>(t.ReadTotalTimeoutMultiplier) * n + t.ReadTotalTimeoutConstant;
    // A multiplier of 10, a constant of 100 and n = 20 give 10 * 20 + 100 = 300 ms. When totalMs
    // is 0 the deadline is not consulted.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
    auto* bytes = static_cast<BYTE*>(buffer);
    for (;;) {
        const ssize_t got = ::read(port->fd, bytes + *read, n - *read);
        if (got > 0) {
            *read += static_cast<DWORD>(got);
        } else if (got < 0 && errno == EIO) {
            return TRUE; // the device failed: the next wait reports it
        } else if (got < 0 && errno != EAGAIN && errno != EINTR) {
            return Fail(kernel::ErrorFromErrno(errno));
        }
        if (atOnce || *read == n)
            return TRUE;
        int waitMs = -1;
        if (totalMs > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return TRUE;
            // poll takes an int; a longer wait is cut to 0x7FFFFFFF ms and the next round works
            // out what remains.
            waitMs = static_cast<int>(left.count() > 0x7FFFFFFF ? 0x7FFFFFFF : left.count());
        }
        pollfd p{port->fd, POLLIN, 0};
        const int ready = poll(&p, 1, waitMs);
        if (ready < 0 && errno != EINTR)
            return Fail(kernel::ErrorFromErrno(errno));
        // A hang-up ends the read with the bytes collected so far; ReadFirstBytes reports the same
        // state as ERROR_GEN_FAILURE instead.
        if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && BytesPending(port->fd) == 0)
            return TRUE;
    }
}

// Finds the process holding the flock that CreateFileW takes, by looking up the device file's
// identity in /proc/locks. 0 stands for no holder found, and also for a path that cannot be
// converted or examined.
DWORD platform::SerialDeviceHolder(LPCWSTR path)
{
    char device[platform::kBytePathCapacity];
    struct stat named;
    if (path == nullptr || !platform::WideToUtf8(path, device, sizeof device) || stat(device, &named) != 0)
        return 0;
    // Each line: number, kind, mode, access, pid, major:minor:inode, start, end.
    std::ifstream locks("/proc/locks");
    std::string number, kind, mode, access, file, rest;
    long pid = 0;
    while (locks >> number >> kind >> mode >> access >> pid >> file && std::getline(locks, rest)) {
        unsigned int major = 0;
        unsigned int minor = 0;
        unsigned long inode = 0;
        // The device numbers are hexadecimal and the inode decimal: 00:1a:300 is major 0, minor
        // 26, inode 300. They name the file system holding the device file, hence st_dev and not
        // st_rdev. A pid of 0 or less names no process and is passed over.
        if (kind == "FLOCK" && std::sscanf(file.c_str(), "%x:%x:%lu", &major, &minor, &inode) == 3 &&
            makedev(major, minor) == named.st_dev && inode == named.st_ino && pid > 0)
            return static_cast<DWORD>(pid);
    }
    return 0;
}
