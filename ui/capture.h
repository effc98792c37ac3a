// SPDX-License-Identifier: GPL-3.0-or-later
// One capture from Start to its end: the source folder's watch, the reader thread and the track.
// The capture alone writes ReaderRunning and its own flags; the main window asks State and draws.
#pragma once

#include <ctime>

#include "platform/user.h"
#include "report/reason.h"
#include "ui/kept_photos.h"

enum class CaptureState {
    Idle,
    Running,
    // Stopped, by Stop or by itself, and the reader's WM_GPS_STOPPED has not arrived yet: a second
    // reader must not start next to the one still ending.
    Stopping,
};

class Capture {
public:
    // Watches the source folder, then starts the track and the reader for window. On failure
    // nothing runs and the reason says why.
    [[nodiscard]] Reason Start(HWND window);
    // Ends the watch and the track and asks the reader to end; End follows at its WM_GPS_STOPPED.
    void Stop(HWND window);
    // The reader has ended, or the window goes and nobody waits for the reader.
    void End(HWND window);
    CaptureState State() const;

    // When this capture started, on the clock the file system stamps files with.
    const timespec& StartedAt() const { return startedAt; }
    // A destination folder that went is said once, not with every photo that then fails: true the
    // first time for folder. A photo written again or the next Start lets it be said anew.
    [[nodiscard]] bool FirstToSayDestinationGone(LPCWSTR folder);
    void DestinationWritten() { destinationGoneSaid[0] = 0; }
    // A program ended by force leaves its temporary copies behind: they are removed at Start and
    // at each kLeftoverTimer while capturing.
    void RemoveLeftovers();
    KeptPhotos& Kept() { return kept; }

    // The capture's timers on its window: kept photos tried again, leftovers removed.
    static constexpr UINT_PTR kRetryTimer = 1;
    static constexpr UINT kRetryMs = 10 * 1000;
    static constexpr UINT_PTR kLeftoverTimer = 2;
    static constexpr UINT kLeftoverMs = 60 * 60 * 1000;
    // While it runs a capture keeps a record of its source folder and of the last moment it saw, at
    // most kSeenEveryMs old; a capture that ends by Stop, the reader's end or the window's removes
    // it. The next Start finds it after a capture that was killed, crashed or lost its power.
    static constexpr long long kSeenEveryMs = 5000;
    void SeenNow();

private:
    void EndWatchAndTrack(HWND window);

    // A reader was started and has not ended yet.
    bool readerAlive = false;
    timespec startedAt = {};
    KeptPhotos kept;
    timespec recordedAt = {};
    WCHAR watched[MAX_PATH] = {};
    WCHAR destinationGoneSaid[MAX_PATH] = {};
};
