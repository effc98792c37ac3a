// SPDX-License-Identifier: GPL-3.0-or-later
#include "gps/gps_reader.h"

#include "gps/network_source.h"
#include "gps/port_reason.h"
#include "gps/serial_link.h"
#include "report/log.h"

std::atomic<bool> ReaderRunning{false};

namespace {

// A source that was lost is opened again this often, until it is back or the reader stops.
constexpr DWORD ReconnectMs = 2000;
constexpr DWORD StopCheckMs = 100;
constexpr int FailureTextCapacity = MAX_PATH + Reason::kDetailCapacity + 40;

// The box the program shows for a failed device, with the device's name and why.
void ShowDeviceFailure(const PortSettings& settings, const Reason& reason)
{
    const LPCWSTR device = settings.device[0] != 0 ? settings.device : u"no port chosen";
    WCHAR text[FailureTextCapacity];
    StringCchPrintfW(text, FailureTextCapacity, u"%s\n%s: %s", reason.Category(), device, reason.Detail());
    MessageBoxW(nullptr, text, u"ERROR", MB_OK);
}

HANDLE OpenSource(const PortSettings& settings, Reason* reason)
{
    return KindOfSource(settings.device) == SourceKind::SerialDevice ? OpenGpsPort(settings, reason)
                                                                     : OpenNetworkSource(settings, reason);
}

// The line reader for a source: gpsd's reports are longer than NMEA sentences.
LineReader ReaderFor(const PortSettings& settings)
{
    LineReader reader{};
    if (KindOfSource(settings.device) == SourceKind::Gpsd) {
        reader.capacity = GpsdLineCapacity;
        reader.sentences = false;
    }
    return reader;
}

// Every ReconnectMs until the source opens again (a device under the same name, as a by-id link
// comes back); INVALID_HANDLE_VALUE once the reader is stopped.
HANDLE Reconnect(const PortSettings& settings)
{
    while (ReaderRunning) {
        for (DWORD waited = 0; waited < ReconnectMs && ReaderRunning; waited += StopCheckMs)
            Sleep(StopCheckMs);
        Reason reason;
        HANDLE port = ReaderRunning ? OpenSource(settings, &reason) : INVALID_HANDLE_VALUE;
        if (port != INVALID_HANDLE_VALUE)
            return port;
    }
    return INVALID_HANDLE_VALUE;
}

} // namespace

DWORD GpsReader(LPVOID)
{
    Log(u"thread started\n");
    FixUpdater fix;
    fix.Started();

    const PortSettings settings = CurrentPortSettings();
    Reason reason;
    HANDLE port = OpenSource(settings, &reason);
    if (port == INVALID_HANDLE_VALUE) {
        if (!StoppedWhileOpening(reason))
            ShowDeviceFailure(settings, reason);
    }
    char device[MAX_PATH];
    GpsdDevice(settings.device, device, sizeof device);
    const SourceKind kind = KindOfSource(settings.device);
    LineReader reader = ReaderFor(settings);
    // ReaderRunning is the capture's: a reader that cannot go on ends and says so with WM_GPS_STOPPED.
    while (port != INVALID_HANDLE_VALUE && ReaderRunning) {
        const LineRead read = ReadGpsLine(&reader, port);
        if (read == LineRead::Failed) {
            // Capturing goes on without a fix until the source is back; no box waits for anyone.
            fix.Lost(settings.device, kind == SourceKind::SerialDevice ? DeviceLost() : ConnectionLost());
            CloseHandle(port);
            port = Reconnect(settings);
            if (port != INVALID_HANDLE_VALUE)
                fix.Back();
            reader = ReaderFor(settings);
            continue;
        }
        if (read == LineRead::Line) {
            Log(u"gps line get : %hs\n", reader.line);
            if (kind == SourceKind::Gpsd)
                fix.TakeReport(reader.line, device);
            else
                fix.Take(reader.line);
        }
        fix.ExpireStale();
    }

    if (port != INVALID_HANDLE_VALUE)
        CloseHandle(port);
    fix.Stopped();
    Log(u"thread stopped\n");
    return 0;
}
