// SPDX-License-Identifier: GPL-3.0-or-later
// The GPX track of the capture under way, kept on the UI thread: a point for each second with a fix,
// a new segment after each gap in the fix, and the camera-clock offset of each photo tagged live.
#pragma once

#include <cstddef>

#include "gps/nmea_time.h"
#include "platform/kernel.h"

// Room for the line that says the track ended.
constexpr int TrackLineCapacity = 300;

// At Start: the next fix begins a new track.
void StartTrack();
// For each WM_GPS_UPDATED: adds the current fix. 1 when the track has just ended on a write error,
// with the line for the result list in line (TrackLineCapacity units); 0 otherwise.
[[nodiscard]] int TrackCurrentFix(WCHAR* line);
// The lines one photo gives the result list: why its camera's clock is not learned, then that the
// track ended, or that photos past a point's room are counted; each kind once a capture.
struct TrackLines {
    static constexpr int kCapacity = 2;
    WCHAR line[kCapacity][TrackLineCapacity];
    int count = 0;
};

// After a photo was tagged live: records its camera-clock offset against savedAt, the UTC moment it
// was saved on the receiver's clock (0 when the fixes had no time), and gives lines for the list.
void TrackPhoto(LPCWSTR path, LPCWSTR fileName, UtcMillis savedAt, TrackLines* lines);
// At Stop, at the reader's end and when the window goes.
void EndTrack();

// $XDG_DATA_HOME/korvalo/tracks, else ~/.local/share/korvalo/tracks; false when there is no home
// folder or the path does not fit.
[[nodiscard]] bool TracksFolder(char* folder, std::size_t capacity);
