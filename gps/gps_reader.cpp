#include "gps/gps_reader.h"

#include "gps/gga_parser.h"
#include "gps/gps_fix.h"
#include "gps/network_source.h"
#include "gps/serial_link.h"
#include "settings/app_config.h"
#include "report/log.h"

std::atomic<bool> ReaderRunning{false};
HWND MainWindowHandle = nullptr;

namespace {

// A fix that no accepted sentence has confirmed for this long is no fix: the receiver went silent,
// out of range or into a tunnel.
constexpr DWORD StaleFixMs = 10000;
// A network source that was lost is tried again this often, until it is back or the reader stops.
constexpr DWORD ReconnectMs = 2000;
constexpr DWORD StopCheckMs = 100;
constexpr int FailureTextCapacity = MAX_PATH + 300;

void ClearFix()
{
    WaitForSingleObject(FixLock, INFINITE);
    FixValid = false;
    ReleaseMutex(FixLock);
    PostMessageW(MainWindowHandle, WM_GPS_UPDATED, 0, 0);
}

struct Reason {
    DWORD code;
    LPCWSTR text;
};

// The system's reason for each failure a device or an address gives, as the user reads it.
constexpr Reason Reasons[] = {
    {ERROR_FILE_NOT_FOUND, u"no such device"},
    {ERROR_ACCESS_DENIED, u"permission denied.\nJoin the group that owns the device (dialout on Debian, Ubuntu and "
                          u"Raspberry Pi OS: sudo adduser $USER dialout), then log out and in again."},
    {ERROR_BUSY, u"the device is in use by another program"},
    {ERROR_INVALID_FUNCTION, u"not a serial device"},
    {ERROR_INVALID_PARAMETER, u"not an address of the form gpsd://HOST[:PORT] or tcp://HOST:PORT"},
    {ERROR_GEN_FAILURE, u"the device stopped working or was unplugged"},
    {WSAHOST_NOT_FOUND, u"the host name does not resolve"},
    {WSAECONNREFUSED, u"connection refused"},
    {WSAETIMEDOUT, u"no answer within 3 seconds"},
    {WSAENETUNREACH, u"the host cannot be reached"},
    {WSAEHOSTUNREACH, u"the host cannot be reached"},
};

void FailureReason(const PortSettings& settings, const PortError& error, WCHAR* text, int capacity)
{
    if (error.atSetup && error.code == ERROR_INVALID_PARAMETER) {
        StringCchPrintfW(text, capacity, u"the device does not take %lu bit/s", settings.baudRate);
        return;
    }
    for (const Reason& reason : Reasons) {
        if (reason.code == error.code) {
            StringCchCopyW(text, capacity, reason.text);
            return;
        }
    }
    StringCchPrintfW(text, capacity, u"error %lu", error.code);
}

// The box the program shows for a failed device, with the device's name and why.
void ShowDeviceFailure(const PortSettings& settings, const PortError& error)
{
    WCHAR reason[FailureTextCapacity];
    FailureReason(settings, error, reason, FailureTextCapacity);
    const LPCWSTR device = settings.device[0] != 0 ? settings.device : u"no port chosen";
    WCHAR text[FailureTextCapacity];
    StringCchPrintfW(text, FailureTextCapacity, u"failed to open com port\n%s: %s", device, reason);
    MessageBoxW(nullptr, text, u"ERROR", MB_OK);
}

HANDLE OpenSource(const PortSettings& settings, PortError* error)
{
    return KindOfSource(settings.device) == SourceKind::SerialDevice ? OpenGpsPort(settings, error)
                                                                     : OpenNetworkSource(settings, error);
}

// Every ReconnectMs until the source answers again; INVALID_HANDLE_VALUE once the reader is stopped.
HANDLE Reconnect(const PortSettings& settings)
{
    while (ReaderRunning) {
        for (DWORD waited = 0; waited < ReconnectMs && ReaderRunning; waited += StopCheckMs)
            Sleep(StopCheckMs);
        PortError error{};
        HANDLE port = ReaderRunning ? OpenNetworkSource(settings, &error) : INVALID_HANDLE_VALUE;
        if (port != INVALID_HANDLE_VALUE)
            return port;
    }
    return INVALID_HANDLE_VALUE;
}

} // namespace

DWORD GpsReader(LPVOID)
{
    Log(u"thread started\n");
    ForgetReceiverDate();
    PostMessageW(MainWindowHandle, WM_GPS_UPDATED, 0, 0);

    const PortSettings settings = CurrentPortSettings();
    PortError error{};
    HANDLE port = OpenSource(settings, &error);
    // Stop pressed while connecting needs no box.
    if (port == INVALID_HANDLE_VALUE) {
        if (error.code != ERROR_OPERATION_ABORTED)
            ShowDeviceFailure(settings, error);
    }
    LineReader reader{};
    DWORD lastFix = 0;
    // ReaderRunning is the capture's: a reader that cannot go on ends and says so with WM_GPS_STOPPED.
    while (port != INVALID_HANDLE_VALUE && ReaderRunning) {
        const LineRead read = ReadGpsLine(&reader, port);
        if (read == LineRead::Failed && KindOfSource(settings.device) != SourceKind::SerialDevice) {
            // A lost connection is no fix at once; it is tried again without a box.
            Log(u"connection lost\n");
            ClearFix();
            CloseHandle(port);
            port = Reconnect(settings);
            reader = LineReader{};
            continue;
        }
        if (read == LineRead::Failed) {
            // The box waits for the user; meanwhile no photo may get the position from before.
            ClearFix();
            ShowDeviceFailure(settings, {ERROR_GEN_FAILURE, false});
            break;
        }
        if (read == LineRead::Line) {
            Log(u"gps line get : %hs\n", reader.line);
            if (ParseSentence(reader.line))
                lastFix = GetTickCount();
        }
        if (FixValid && GetTickCount() - lastFix >= StaleFixMs) {
            Log(u"fix stale\n");
            ClearFix();
        }
    }

    FixValid = false;
    if (port != INVALID_HANDLE_VALUE)
        CloseHandle(port);
    PostMessageW(MainWindowHandle, WM_GPS_STOPPED, 0, 0);
    PostMessageW(MainWindowHandle, WM_GPS_UPDATED, 0, 0);
    Log(u"thread stopped\n");
    return 0;
}

void FixStatusText(WCHAR* text)
{
    WaitForSingleObject(FixLock, INFINITE);
    if (FixValid) {
        StringCchPrintfW(text, StatusTextCapacity, u"%hs,%c,%hs,%c,%hs", CurrentFix.GetLatitude(),
                         static_cast<WCHAR>(CurrentFix.GetLatitudeRef()), CurrentFix.GetLongitude(),
                         static_cast<WCHAR>(CurrentFix.GetLongitudeRef()), CurrentFix.GetAltitude());
    } else {
        StringCchCopyW(text, StatusTextCapacity, u"fix not available");
    }
    ReleaseMutex(FixLock);
}
