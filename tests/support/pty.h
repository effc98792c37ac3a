// SPDX-License-Identifier: GPL-3.0-or-later
// A real pseudo-terminal: the test plays the receiver on the master, the port under test opens the
// slave.
#pragma once

#include <termios.h>

#include <string>
#include <string_view>

namespace support {

class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool IsOpen() const { return master_ >= 0 && !slavePath_.empty(); }
    const std::string& SlavePath() const { return slavePath_; }
    int Master() const { return master_; }

    // Writes every byte to the master; false when the line is gone.
    bool Write(std::string_view bytes) const;
    // Closing the master is the receiver going away: the slave sees a hang-up.
    void HangUp();
    // True once the port under test has put the line into raw mode (bytes sent before would be
    // cooked); false after timeoutMs.
    bool WaitUntilRaw(int timeoutMs = 20000) const;
    // The line's settings as the port under test left them.
    termios DeviceSettings() const;

private:
    int master_ = -1;
    std::string slavePath_;
};

}  // namespace support
