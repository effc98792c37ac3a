// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/gpsd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

// Runs gpsd from the PATH as a child process with this environment; the pid kept from the start
// tells whether it was spawned, and Stop, also called by the destructor, ends it.
extern char** environ;

namespace support {

bool HaveGpsd()
{
    return std::system("command -v gpsd >/dev/null 2>&1") == 0;
}

int FreeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    // Port 0, left by the zeroed address, lets the kernel choose; getsockname reads the choice
    // back, and 0 is returned if either call fails.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

Gpsd::Gpsd(int port, const std::string& device)
{
    // -N foreground, -n read the device before any client asks, -b never write to it.
    const std::string portText = std::to_string(port);
    const char* argv[] = {"gpsd", "-N", "-n", "-b", "-S", portText.c_str(), device.c_str(), nullptr};
    if (posix_spawnp(&pid_, "gpsd", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        pid_ = -1;
}

Gpsd::~Gpsd()
{
    Stop();
}

void Gpsd::Stop()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    // Makes a second call, such as the destructor's after Stop, do nothing.
    pid_ = -1;
}

}  // namespace support
