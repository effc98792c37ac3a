// The reader thread and the status-line text built from the current fix.
#pragma once

#include <atomic>

#include "platform/kernel.h"

// Posted to MainWindowHandle with parameters 0 and 0.
constexpr UINT WM_GPS_UPDATED = WM_APP;
constexpr UINT WM_GPS_STOPPED = WM_APP + 1;

// Room FixStatusText needs: three texts of 14 characters, two hemispheres, four commas and the terminator.
constexpr int StatusTextCapacity = 49;

// Set while the reader should run; also the Start/Stop state of the button.
extern std::atomic<bool> ReaderRunning;
// The window the reader's messages go to; set before a reader can start.
extern HWND MainWindowHandle;

// Thread routine: reads and parses lines until stopped or the device fails, clears a fix that has
// gone stale, and shows the failed-device box with the reason; always returns 0.
DWORD GpsReader(LPVOID parameter);
// Writes the status line for the current fix into text (at least StatusTextCapacity units).
void FixStatusText(WCHAR* text);
