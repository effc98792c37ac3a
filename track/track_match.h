// Where a track says the receiver was at a moment: linearly between the two points of one segment
// around it, or the nearest point within a limit at the track's ends and around a gap.
#pragma once

#include <cstddef>

#include "track/track_point.h"

// Orders points by time; points of the same time keep their file order.
void SortByTime(TrackPoint* points, std::size_t count);

enum class MatchKind {
    OnPoint,      // a point has the moment's time
    Interpolated, // between two points of one segment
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

// points sorted by SortByTime.
[[nodiscard]] Match MatchMoment(const TrackPoint* points, std::size_t count, UtcMillis moment, UtcMillis maxGap);
