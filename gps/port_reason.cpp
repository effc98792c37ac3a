// SPDX-License-Identifier: GPL-3.0-or-later
#include "gps/port_reason.h"

#include <cerrno>

namespace {

// Turns the ways a receiver's port or address can fail into a Reason headed by PortFailure.
// PortReason tries a refused setting first, then the table, then falls back to the system's text
// for the code; the two functions for a source lost later give fixed texts with EIO.
// StoppedWhileOpening looks only at the errno, so it depends on the table's row that pairs
// ERROR_OPERATION_ABORTED with ECANCELED.
struct KnownCode {
    DWORD code;
    int error; // the errno of the same failure, 0 when there is none
    LPCWSTR text;
};

constexpr KnownCode KnownCodes[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT, u"no such device"},
    {ERROR_ACCESS_DENIED, EACCES,
     u"permission denied.\nJoin the group that owns the device (dialout on Debian, Ubuntu and Raspberry Pi OS: sudo "
     u"adduser $USER dialout), then log out and in again."},
    {ERROR_BUSY, EBUSY, u"the device is in use by another program"},
    {ERROR_INVALID_FUNCTION, ENOTTY, u"not a serial device"},
    {ERROR_INVALID_PARAMETER, EINVAL, u"not an address of the form gpsd://HOST[:PORT][/DEVICE] or tcp://HOST:PORT"},
    {ERROR_OPERATION_ABORTED, ECANCELED, u"stopped while connecting"},
    {WSAHOST_NOT_FOUND, 0, u"the host name does not resolve"},
    {WSAECONNREFUSED, ECONNREFUSED, u"connection refused"},
    {WSAETIMEDOUT, ETIMEDOUT, u"no answer within 3 seconds"},
    {WSAENETUNREACH, ENETUNREACH, u"the host cannot be reached"},
    {WSAEHOSTUNREACH, EHOSTUNREACH, u"the host cannot be reached"},
};

} // namespace

Reason PortReason(DWORD code, bool atSetup, DWORD baudRate)
{
    // This must come before the table, whose row for the same code speaks of a malformed address.
    // At setup with baudRate 4800 the text is "the device does not take 4800 bit/s".
    if (atSetup && code == ERROR_INVALID_PARAMETER)
        return Reason::Detailed(PortFailure, EINVAL, u"the device does not take %lu bit/s", baudRate);
    for (const KnownCode& known : KnownCodes) {
        if (known.code == code)
            return Reason::Detailed(PortFailure, known.error, u"%s", known.text);
    }
    return Reason::FromSystemCode(PortFailure, code);
}

Reason DeviceLost()
{
    return Reason::Detailed(PortFailure, EIO, u"the device stopped working or was unplugged");
}

Reason ConnectionLost()
{
    return Reason::Detailed(PortFailure, EIO, u"the connection ended");
}

bool StoppedWhileOpening(const Reason& reason)
{
    return reason.Error() == ECANCELED;
}
