#include "gps/gps_reader.h"

#include "gps/gga_parser.h"
#include "gps/gps_fix.h"
#include "gps/serial_link.h"
#include "settings/app_config.h"

std::atomic<bool> ReaderRunning{false};
HWND MainWindowHandle = nullptr;

DWORD GpsReader(LPVOID)
{
    Config.Log(u"thread started\n");
    PostMessageW(MainWindowHandle, WM_GPS_UPDATED, 0, 0);

    HANDLE port = OpenGpsPort();
    if (port == INVALID_HANDLE_VALUE)
        ReaderRunning = false;
    LineReader reader{};
    char line[GpsLineCapacity];
    while (ReaderRunning) {
        if (!ReadGpsLine(&reader, line, port)) {
            ReaderRunning = false;
            break;
        }
        Config.Log(u"gps line get : %hs\n", line);
        ParseSentence(line);
    }

    FixValid = false;
    if (port != INVALID_HANDLE_VALUE)
        CloseHandle(port);
    PostMessageW(MainWindowHandle, WM_GPS_STOPPED, 0, 0);
    PostMessageW(MainWindowHandle, WM_GPS_UPDATED, 0, 0);
    Config.Log(u"thread stopped\n");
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
