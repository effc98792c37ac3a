// SPDX-License-Identifier: GPL-3.0-or-later
// A serial device or network stream behind a handle: what the serial calls and the network calls
// share, since ReadFile reads both.
#pragma once

#include <unistd.h>

#include <memory>

#include "platform/kernel/handle_table.h"

namespace kernel {

class SerialPort : public Object {
public:
    explicit SerialPort(int fd, bool network = false) : fd(fd), network(network) {}
    ~SerialPort() override { close(fd); }

    const int fd;
    // A read of 0 bytes is the peer's end, not a terminal's empty read.
    const bool network;
    COMMTIMEOUTS timeouts{};
    DWORD mask = 0;
    DWORD upperFlags = 0; // bits 15..31 of the last flag word set, kept as given
};

inline std::shared_ptr<SerialPort> Port(HANDLE h)
{
    auto port = LookupAs<SerialPort>(h);
    if (port == nullptr)
        SetLastError(ERROR_INVALID_HANDLE);
    return port;
}

inline BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

} // namespace kernel
