// SPDX-License-Identifier: GPL-3.0-or-later
// Reads the track points of a GPX 1.0 or 1.1 file from any program: every trkpt of every trk (in a
// trkseg or not), with its time and elevation, and the median camera offset Korvalo records; a file
// without a timed trkpt gives its timed route points, else its timed waypoints. The file must be
// well-formed XML; anything else is refused with the line it was found on.
#pragma once

#include <cstddef>
#include <vector>

#include "report/reason.h"
#include "track/camera_clock.h"
#include "track/track_point.h"

// Where the points came from.
enum class GpxPoints { Track, Route, Waypoints };

struct GpxTrack {
    std::vector<TrackPoint> points; // in file order, each with its segment's number
    GpxPoints source = GpxPoints::Track;
    int pointsWithoutTime = 0;      // left out: a point without a time cannot be matched
    // A clock learned for each camera; a file of an older Korvalo has one for every camera instead.
    std::vector<CameraMedian> cameraClocks;
    bool hasMedianOffset = false;
    UtcMillis medianOffset = 0;
};

// A refused file: its detail is the line and what is wrong there, as "3: lat=\"91\" is no latitude".
extern const WCHAR kNotGpx[];

// No failure, or kNotGpx with its detail.
[[nodiscard]] Reason ParseGpx(const char* bytes, std::size_t length, GpxTrack* track);
// Reads the file at path (UTF-8) and parses it: as ParseGpx, "not a regular file" at once for a FIFO,
// a device or a folder, or "cannot be read" with the errno or because the file shrank meanwhile.
[[nodiscard]] Reason ReadGpx(const char* path, GpxTrack* track);
