// SPDX-License-Identifier: GPL-3.0-or-later
// Network streams: a TCP connection as a handle that reads like a serial port.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/extensions.h"
#include "platform/kernel/errno_map.h"
#include "platform/kernel/serial_port.h"

namespace {

using kernel::Fail;
using kernel::Port;
using kernel::SerialPort;

// Opens a TCP connection by host and port name and sends data over it through a handle.
// ConnectStream converts the names, has Resolve look them up and passes the addresses to ConnectTo
// one after another. Both steps share one deadline and one keepTrying flag, which they check
// between waits of at most 100 ms. Their failure reason comes back through an error parameter and
// becomes the last error in ConnectStream.
bool StillTrying(const std::atomic<bool>* keepTrying)
{
    return keepTrying == nullptr || keepTrying->load();
}

// A name lookup on a thread of its own, so that a slow resolver neither outlasts the time-out nor a
// cancel; a lookup given up finishes on its own and frees what it found.
struct Lookup {
    // Guards the fields below, which the lookup thread and the waiting caller share.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    // Set by the caller when it gives up; from then on the lookup thread has to free its own
    // result.
    bool abandoned = false;
    int result = 0;
    addrinfo* found = nullptr;
};

int Resolve(const char* host, const char* port, std::chrono::steady_clock::time_point deadline,
            const std::atomic<bool>* keepTrying, addrinfo** found, DWORD* error)
{
    // The detached thread can outlive this call, so it shares ownership of the state and gets its
    // own copies of both strings.
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, name = std::string(host), service = std::string(port)] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* result = nullptr;
        const int status = getaddrinfo(name.c_str(), service.c_str(), &hints, &result);
        // Locked only once getaddrinfo has returned; holding the lock during the lookup would keep
        // the caller from noticing its deadline.
        std::lock_guard lock(lookup->mutex);
        if (lookup->abandoned) {
            if (status == 0)
                freeaddrinfo(result);
            return;
        }
        lookup->result = status;
        lookup->found = status == 0 ? result : nullptr;
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();

    std::unique_lock lock(lookup->mutex);
    while (!lookup->finished) {
        const bool late = std::chrono::steady_clock::now() >= deadline;
        if (late || !StillTrying(keepTrying)) {
            lookup->abandoned = true;
            *error = late ? WSAETIMEDOUT : ERROR_OPERATION_ABORTED;
            return -1;
        }
        // A finished lookup ends the wait at once. Nothing signals a cancel, so the 100 ms limit
        // bounds how long one goes unnoticed.
        lookup->done.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (lookup->result != 0) {
        *error = WSAHOST_NOT_FOUND;
        return -1;
    }
    *found = lookup->found;
    return 0;
}

// One address: a connected socket, or -1 with the reason.
int ConnectTo(const addrinfo& address, std::chrono::steady_clock::time_point deadline,
              const std::atomic<bool>* keepTrying, DWORD* error)
{
    // Non-blocking, so that connect returns at once and the wait below can watch the deadline and
    // the cancel flag.
    const int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) {
        *error = kernel::ErrorFromErrno(errno);
        return -1;
    }
    if (connect(fd, address.ai_addr, address.ai_addrlen) == 0)
        return fd;
    if (errno != EINPROGRESS) {
        *error = kernel::ErrorFromErrno(errno);
        close(fd);
        return -1;
    }
    for (;;) {
        // Rounds down to whole milliseconds, so a last fraction counts as late. Leaving at 0 or
        // less also keeps a negative time-out, which means forever, from reaching poll.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !StillTrying(keepTrying)) {
            *error = left.count() <= 0 ? WSAETIMEDOUT : ERROR_OPERATION_ABORTED;
            close(fd);
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        // With 250 ms left the waits are about 100, 100 and 50 ms, with the cancel flag checked
        // before each.
        if (poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 100))) <= 0)
            continue;
        // Poll returning only says that the attempt is over; SO_ERROR tells whether it succeeded.
        int problem = 0;
        socklen_t size = sizeof problem;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &problem, &size);
        if (problem == 0)
            return fd;
        *error = kernel::ErrorFromErrno(problem);
        close(fd);
        return -1;
    }
}
} // namespace

HANDLE platform::ConnectStream(LPCWSTR host, LPCWSTR port, DWORD timeoutMs, const std::atomic<bool>* keepTrying)
{
    char narrowHost[platform::kBytePathCapacity];
    char narrowPort[32];
    if (host == nullptr || port == nullptr || !platform::WideToUtf8(host, narrowHost, sizeof narrowHost) ||
        !platform::WideToUtf8(port, narrowPort, sizeof narrowPort)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // One deadline covers the lookup and all addresses: with 10 s allowed, a lookup of 3 s leaves
    // 7 s for connecting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    addrinfo* found = nullptr;
    DWORD error = WSAHOST_NOT_FOUND;
    if (Resolve(narrowHost, narrowPort, deadline, keepTrying, &found, &error) != 0) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    int fd = -1;
    // Stops at the first address that connects; when none does, error holds the reason of the last
    // one tried.
    for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = ConnectTo(*a, deadline, keepTrying, &error);
        // A time-out or a cancel ends the whole attempt, so the remaining addresses are not tried.
        if (error == WSAETIMEDOUT || error == ERROR_OPERATION_ABORTED)
            break;
    }
    freeaddrinfo(found);
    if (fd < 0) {
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    return kernel::Insert(std::make_shared<SerialPort>(fd, true));
}

BOOL WriteFile(HANDLE h, const void* buffer, DWORD n, DWORD* written, void* overlapped)
{
    const auto port = Port(h);
    if (port == nullptr)
        return FALSE;
    if (written == nullptr || overlapped != nullptr || !port->network || (buffer == nullptr && n > 0))
        return Fail(ERROR_INVALID_PARAMETER);
    *written = 0;
    const auto* bytes = static_cast<const BYTE*>(buffer);
    while (*written < n) {
        // MSG_NOSIGNAL turns a connection closed by the peer into an error here; without it
        // SIGPIPE would by default end the process.
        const ssize_t sent = send(port->fd, bytes + *written, n - *written, MSG_NOSIGNAL);
        if (sent > 0) {
            *written += static_cast<DWORD>(sent);
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EINTR)
            return Fail(ERROR_GEN_FAILURE);
        // The send buffer is full. The one-second limit applies to each such stall, not to the
        // whole write, and after a failure *written still counts what was sent: 1500 of 4000
        // bytes, say.
        pollfd p{port->fd, POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0)
            return Fail(WSAETIMEDOUT);
    }
    return TRUE;
}
