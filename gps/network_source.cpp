// SPDX-License-Identifier: GPL-3.0-or-later
#include "gps/network_source.h"

#include "gps/gps_reader.h"
#include "platform/extensions.h"
#include "gps/port_reason.h"
#include "settings/app_config.h"
#include "report/log.h"

namespace {

// Tells from the scheme of a source's name whether it is gpsd, a plain TCP stream or a serial
// device, and opens the two network kinds as handles that are read like a port. Opening splits the
// address into host and port, connects, asks gpsd for its JSON reports and sets the read timeouts;
// a failure at any step fills the caller's reason and returns INVALID_HANDLE_VALUE. A separate
// short probe checks whether a gpsd answers at an address.
constexpr LPCWSTR GpsdScheme = u"gpsd://";
constexpr LPCWSTR TcpScheme = u"tcp://";
constexpr LPCWSTR GpsdPort = u"2947";
constexpr int HostCapacity = MAX_PATH;
constexpr int PortCapacity = 6;
constexpr DWORD ProbeMs = 1000;
// gpsd's request for its own reports, one JSON object a line.
constexpr char WatchRequest[] = "?WATCH={\"enable\":true,\"json\":true}\n";

bool StartsWith(LPCWSTR text, LPCWSTR prefix)
{
    // A text shorter than the prefix mismatches at its NUL, so nothing past its end is read.
    for (; *prefix != 0; ++text, ++prefix) {
        if (*text != *prefix)
            return false;
    }
    return true;
}

// HOST[:PORT] or [IPv6]:PORT after the scheme, for gpsd (which has a default port) followed by an
// optional /DEVICE; false when it is not one.
bool SplitAddress(LPCWSTR address, LPCWSTR defaultPort, WCHAR* host, WCHAR* port)
{
    const auto ends = [defaultPort](WCHAR c) { return c == 0 || (defaultPort != nullptr && c == u'/'); };
    LPCWSTR hostEnd = nullptr;
    LPCWSTR rest = nullptr;
    if (*address == u'[') {
        ++address;
        for (hostEnd = address; *hostEnd != 0 && *hostEnd != u']'; ++hostEnd) {
        }
        if (*hostEnd != u']')
            return false;
        rest = hostEnd + 1;
    } else {
        // Stops at the first colon, which is why an IPv6 host needs brackets: a bare ::1 gives an
        // empty host and is refused.
        for (hostEnd = address; *hostEnd != 0 && *hostEnd != u':' && *hostEnd != u'/'; ++hostEnd) {
        }
        rest = hostEnd;
    }
    const long hostLength = hostEnd - address;
    if (hostLength == 0 || hostLength >= HostCapacity)
        return false;
    for (long i = 0; i < hostLength; ++i)
        host[i] = address[i];
    host[hostLength] = 0;

    if (ends(*rest) && defaultPort != nullptr) {
        StringCchCopyW(port, PortCapacity, defaultPort);
        return true;
    }
    if (*rest != u':')
        return false;
    ++rest;
    long number = 0;
    int digits = 0;
    // Five digits at most keep number within 99999; a sixth digit is left at rest[digits] and
    // fails the ends check.
    for (; rest[digits] >= u'0' && rest[digits] <= u'9' && digits < PortCapacity - 1; ++digits)
        number = 10 * number + (rest[digits] - u'0');
    if (digits == 0 || !ends(rest[digits]) || number < 1 || number > 65535)
        return false;
    // The capacity cuts the copy after the digits: for 2947/dev/ttyUSB0 it is 5, giving 2947 and
    // its NUL.
    StringCchCopyW(port, static_cast<std::size_t>(digits) + 1, rest);
    return true;
}

} // namespace

void GpsdDevice(LPCWSTR name, char* device, std::size_t capacity)
{
    device[0] = '\0';
    if (KindOfSource(name) != SourceKind::Gpsd)
        return;
    LPCWSTR path = name + lstrlenW(GpsdScheme);
    while (*path != 0 && *path != u'/')
        ++path;
    if (*path == 0 || !platform::WideToUtf8(path, device, capacity))
        device[0] = '\0';
}

SourceKind KindOfSource(LPCWSTR name)
{
    // The comparison is case-sensitive, and a name with neither scheme counts as a serial device.
    if (StartsWith(name, GpsdScheme))
        return SourceKind::Gpsd;
    if (StartsWith(name, TcpScheme))
        return SourceKind::Tcp;
    return SourceKind::SerialDevice;
}

HANDLE OpenNetworkSource(const PortSettings& settings, Reason* reason)
{
    const bool gpsd = KindOfSource(settings.device) == SourceKind::Gpsd;
    WCHAR host[HostCapacity];
    WCHAR port[PortCapacity];
    const LPCWSTR address = settings.device + lstrlenW(gpsd ? GpsdScheme : TcpScheme);
    if (!SplitAddress(address, gpsd ? GpsdPort : nullptr, host, port)) {
        *reason = PortReason(ERROR_INVALID_PARAMETER, false, settings.baudRate);
        Log(u"not a network address : %s\n", settings.device);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE stream = platform::ConnectStream(host, port, ConnectTimeoutMs, &ReaderRunning);
    if (stream == INVALID_HANDLE_VALUE) {
        // Saved before Log, which could change the last error.
        const DWORD code = GetLastError();
        *reason = PortReason(code, false, settings.baudRate);
        Log(u"connect to %s failed : %lu\n", settings.device, code);
        return INVALID_HANDLE_VALUE;
    }
    DWORD written = 0;
    // With both MAXDWORD values a read returns at once with what has arrived, or waits up to
    // ReadWaitMs for the first byte.
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, ReadWaitMs, 0, 0};
    if ((gpsd && !WriteFile(stream, WatchRequest, sizeof WatchRequest - 1, &written, nullptr)) ||
        !SetCommTimeouts(stream, &timeouts)) {
        *reason = PortReason(GetLastError(), false, settings.baudRate);
        CloseHandle(stream);
        return INVALID_HANDLE_VALUE;
    }
    Log(u"connected to %s\n", settings.device);
    return stream;
}

bool GpsdAnswers(LPCWSTR host, LPCWSTR port)
{
    const DWORD start = GetTickCount();
    HANDLE stream = platform::ConnectStream(host, port, ProbeMs, nullptr);
    if (stream == INVALID_HANDLE_VALUE)
        return false;
    // A gpsd greets every client with its version, a JSON object.
    const DWORD left = ProbeMs - (GetTickCount() - start);
    // If connecting took 1200 ms the unsigned subtraction wraps to a huge value, so the wait
    // becomes 1 ms; 0 becomes 1 too.
    COMMTIMEOUTS timeouts{MAXDWORD, MAXDWORD, left > 0 && left <= ProbeMs ? left : 1, 0, 0};
    char greeting[16] = {};
    DWORD read = 0;
    const bool answered = SetCommTimeouts(stream, &timeouts) &&
                          ReadFile(stream, greeting, sizeof greeting - 1, &read, nullptr) && read > 0 &&
                          greeting[0] == '{';
    CloseHandle(stream);
    return answered;
}
