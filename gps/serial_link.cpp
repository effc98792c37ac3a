// SPDX-License-Identifier: GPL-3.0-or-later
#include "gps/serial_link.h"

#include <cerrno>

#include "gps/port_reason.h"
#include "platform/extensions.h"
#include "settings/app_config.h"
#include "report/log.h"

namespace {

// Pause after a read that failed for another reason than the device failure, so it cannot spin.
constexpr DWORD RetryPauseMs = 50;

HANDLE Refuse(HANDLE port, const PortSettings& settings, Reason* reason, bool atSetup, LPCWSTR logLine)
{
    *reason = PortReason(GetLastError(), atSetup, settings.baudRate);
    Log(u"%s", logLine);
    if (port != INVALID_HANDLE_VALUE)
        CloseHandle(port);
    return INVALID_HANDLE_VALUE;
}

// One byte into the line; true when it ends a non-empty line that fitted.
bool TakeByte(LineReader* reader, BYTE byte)
{
    if (byte == '\r' || byte == '\n') {
        const bool whole = reader->length > 0 && !reader->overlong;
        if (whole)
            reader->line[reader->length] = '\0';
        reader->length = 0;
        reader->overlong = false;
        return whole;
    }
    // A sentence starts at its '$': whatever came before it on the line is not part of it.
    if (reader->sentences && byte == '$') {
        reader->length = 0;
        reader->overlong = false;
    }
    if (reader->overlong)
        return false;
    if (reader->length == reader->capacity - 1) {
        reader->overlong = true;
        return false;
    }
    reader->line[reader->length++] = static_cast<char>(byte);
    return false;
}

} // namespace

PortSettings CurrentPortSettings()
{
    PortSettings settings{};
    StringCchCopyW(settings.device, MAX_PATH, Config.GetComPort());
    settings.baudRate = Config.GetBaudRate();
    return settings;
}

HANDLE OpenGpsPort(const PortSettings& settings, Reason* reason)
{
    HANDLE port = CreateFileW(settings.device, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE && GetLastError() == ERROR_BUSY) {
        if (const DWORD holder = platform::SerialDeviceHolder(settings.device); holder != 0) {
            *reason = Reason::Detailed(PortFailure, EBUSY, u"the device is in use by another program (process %lu)",
                                       holder);
            Log(u"com port open failed\n");
            return INVALID_HANDLE_VALUE;
        }
    }
    if (port == INVALID_HANDLE_VALUE)
        return Refuse(port, settings, reason, false, u"com port open failed\n");

    // Fields the driver cannot report stay zero.
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    GetCommState(port, &dcb);
    dcb.BaudRate = settings.baudRate;
    dcb.fBinary = 1;
    dcb.fParity = 1;
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = 0;
    dcb.fTXContinueOnXoff = 1;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fErrorChar = 0;
    dcb.fNull = 0;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = 0;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    if (!SetCommState(port, &dcb))
        return Refuse(port, settings, reason, true, u"failed to setup COM port\n");

    // A read returns what has arrived, or waits up to ReadWaitMs for a first byte.
    COMMTIMEOUTS timeouts{};
    GetCommTimeouts(port, &timeouts);
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = ReadWaitMs;
    timeouts.WriteTotalTimeoutMultiplier = 10;
    timeouts.WriteTotalTimeoutConstant = 1000;
    if (!SetCommTimeouts(port, &timeouts))
        return Refuse(port, settings, reason, true, u"failed to set timeout value\n");
    return port;
}

LineRead ReadGpsLine(LineReader* reader, HANDLE port)
{
    // At most one read per call, so that a stream that never ends a line still returns.
    for (bool readOnce = false;; readOnce = true) {
        while (reader->ReadIndex < reader->ReadCount) {
            if (TakeByte(reader, reader->ReadBuffer[reader->ReadIndex++]))
                return LineRead::Line;
        }
        if (readOnce)
            return LineRead::NoLine;
        reader->ReadIndex = 0;
        reader->ReadCount = 0;
        if (!ReadFile(port, reader->ReadBuffer, ReadBufferSize, &reader->ReadCount, nullptr)) {
            if (GetLastError() == ERROR_GEN_FAILURE)
                return LineRead::Failed;
            Sleep(RetryPauseMs);
            return LineRead::NoLine;
        }
        if (reader->ReadCount == 0)
            return LineRead::NoLine;
        Log(u"%ld bytes read from com port\n", reader->ReadCount);
    }
}
