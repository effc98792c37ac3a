// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/pty.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace support {

// Holds the master side of a pseudo-terminal, where a failed step leaves the slave path empty, and
// so IsOpen false, instead of throwing.
Pty::Pty()
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
        slavePath_ = ptsname(master_);
}

Pty::~Pty()
{
    HangUp();
}

bool Pty::Write(std::string_view bytes) const
{
    // write may take only part of the bytes, so the rest goes out in further rounds.
    while (!bytes.empty()) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void Pty::HangUp()
{
    if (master_ >= 0)
        ::close(master_);
    // With -1 here a second call, such as the destructor's after an explicit hang-up, closes
    // nothing.
    master_ = -1;
}

bool Pty::WaitUntilRaw(int timeoutMs) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The settings are looked at before the clock, so even a timeout of 0 gets one check.
    do {
        termios t{};
        if (tcgetattr(master_, &t) == 0 && (t.c_lflag & ICANON) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

termios Pty::DeviceSettings() const
{
    termios t{};
    tcgetattr(master_, &t);
    return t;
}

}  // namespace support
