// SPDX-License-Identifier: GPL-3.0-or-later
// The reader thread: the receiver's port from open to close, its lines handed to the fix updater.
#pragma once

#include <atomic>

#include "gps/fix_updater.h"
#include "platform/kernel.h"

// Set while the reader should run; the capture (ui/capture.cpp) is its one writer.
extern std::atomic<bool> ReaderRunning;

// Thread routine: reads and parses lines until stopped. A source that cannot be opened at the start
// gets the failed-device box and ends the reader; one that goes later is opened again until it is
// back or the reader is stopped. Always returns 0.
DWORD GpsReader(LPVOID parameter);
