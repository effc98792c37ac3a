#include "gps/serial_link.h"

#include "gps/gps_reader.h"
#include "settings/app_config.h"

namespace {

// Pause between waits that keep failing for another reason than the device failure.
constexpr DWORD RetryPauseMs = 50;

} // namespace

HANDLE OpenGpsPort()
{
    HANDLE port = CreateFileW(Config.GetComPort(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        Config.Log(u"com port open failed\n");
        return INVALID_HANDLE_VALUE;
    }

    // Fields the driver cannot report stay zero.
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    GetCommState(port, &dcb);
    dcb.BaudRate = Config.GetBaudRate();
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
    if (!SetCommState(port, &dcb)) {
        Config.Log(u"failed to setup COM port\n");
        CloseHandle(port);
        return INVALID_HANDLE_VALUE;
    }

    COMMTIMEOUTS timeouts{};
    GetCommTimeouts(port, &timeouts);
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 10;
    timeouts.WriteTotalTimeoutConstant = 1000;
    if (!SetCommTimeouts(port, &timeouts)) {
        Config.Log(u"failed to set timeout value\n");
        CloseHandle(port);
        return INVALID_HANDLE_VALUE;
    }
    return port;
}

bool ReadGpsLine(LineReader* reader, char* line, HANDLE port)
{
    DWORD position = 0;
    for (;;) {
        while (reader->ReadIndex < reader->ReadCount) {
            const BYTE byte = reader->ReadBuffer[reader->ReadIndex];
            if (byte == '\r' || byte == '\n') {
                if (position > 0) {
                    // The terminator stays in the buffer; the next call skips it as an empty line.
                    line[position] = '\0';
                    return true;
                }
            } else {
                line[position] = static_cast<char>(byte);
                if (++position == GpsLineCapacity)
                    position = 0;
            }
            ++reader->ReadIndex;
        }

        SetCommMask(port, EV_RXCHAR);
        DWORD events = 0;
        if (!WaitCommEvent(port, &events, nullptr)) {
            if (GetLastError() == ERROR_GEN_FAILURE) {
                MessageBoxW(nullptr, u"failed to open com port", u"ERROR", MB_OK);
                return false;
            }
            // A failure that repeats on every attempt must neither spin nor outlive a stop request.
            Sleep(RetryPauseMs);
            if (!ReaderRunning)
                return false;
            continue;
        }
        ReadFile(port, reader->ReadBuffer, ReadBufferSize, &reader->ReadCount, nullptr);
        Config.Log(u"%ld bytes read from com port\n", reader->ReadCount);
        reader->ReadIndex = 0;
    }
}
