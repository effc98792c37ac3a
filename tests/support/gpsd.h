// SPDX-License-Identifier: GPL-3.0-or-later
// The distribution's gpsd, started as a user starts it by hand: in the foreground, on a free port
// of 127.0.0.1 (gpsd listens on the loopback only unless told otherwise), reading the device named.
#pragma once

#include <sys/types.h>

#include <string>

namespace support {

// True when gpsd is installed (scripts/setup installs it).
bool HaveGpsd();
// A TCP port on 127.0.0.1 that nothing listens on just now.
int FreeLoopbackPort();

class Gpsd {
public:
    Gpsd(int port, const std::string& device);
    ~Gpsd();
    Gpsd(const Gpsd&) = delete;
    Gpsd& operator=(const Gpsd&) = delete;

    bool Started() const { return pid_ > 0; }
    // Ends it as a user would, with SIGTERM, and waits for it.
    void Stop();

private:
    pid_t pid_ = -1;
};

}  // namespace support
