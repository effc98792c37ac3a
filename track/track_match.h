// SPDX-License-Identifier: GPL-3.0-or-later
// Where a track says the receiver was at a moment: linearly between the two points of one segment
// around it, or the nearest point within a limit at the track's ends and around a gap.
#pragma once

#include <cstddef>

#include "track/track_point.h"

// Orders points by time and keeps, of points with the same time, the last in file order; returns
// how many are left at the front.
[[nodiscard]] std::size_t SortByTime(TrackPoint* points, std::size_t count);

// How far a track is trusted: two points further apart than maxInterval are not interpolated
// between, and a point further than maxGap from the moment is not taken as the nearest.
struct MatchLimits {
    UtcMillis maxGap = 60 * kMillisPerSecond;
    UtcMillis maxInterval = 1800 * kMillisPerSecond;
};

enum class MatchKind {
    OnPoint,      // a point has the moment's time
    Interpolated, // between two points of one segment at most maxInterval apart
    Nearest,      // at an end or in a gap, within the limit
    BeforeTrack,  // refused: earlier than the first point by more than the limit
    AfterTrack,   // refused: later than the last point by more than the limit
    InGap,        // refused: in a gap, both sides further than the limit
    NoPoints,
};

struct Match {
    MatchKind kind;
    TrackPoint position; // for the first three kinds
    UtcMillis distance;  // to the nearest point (0 for OnPoint and Interpolated)
};

// points sorted by SortByTime. An interpolated elevation needs both points' elevations.
[[nodiscard]] Match MatchMoment(const TrackPoint* points, std::size_t count, UtcMillis moment, const MatchLimits& limits);
