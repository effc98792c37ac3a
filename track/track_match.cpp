// SPDX-License-Identifier: GPL-3.0-or-later
#include "track/track_match.h"

#include <algorithm>

namespace {

UtcMillis Distance(UtcMillis a, UtcMillis b)
{
    return a > b ? a - b : b - a;
}

// Needs before.time earlier than after.time, or the share would divide by zero; MatchMoment passes
// one point strictly before the moment and one strictly after it. Fields not set here, such as
// segment, come from before.
TrackPoint Between(const TrackPoint& before, const TrackPoint& after, UtcMillis moment)
{
    const double share = static_cast<double>(moment - before.time) / static_cast<double>(after.time - before.time);
    TrackPoint point = before;
    point.time = moment;
    point.latitude = before.latitude + share * (after.latitude - before.latitude);
    // Across the antimeridian the short way round is the way the receiver went.
    double step = after.longitude - before.longitude;
    // From 179.9 to -179.9 the raw step is -359.8, which becomes 0.2; at a share of 0.75 the
    // longitude is then 180.05, which the wrap below brings back to -179.95.
    if (step > 180.0)
        step -= 360.0;
    else if (step < -180.0)
        step += 360.0;
    point.longitude = before.longitude + share * step;
    if (point.longitude > 180.0)
        point.longitude -= 360.0;
    else if (point.longitude < -180.0)
        point.longitude += 360.0;
    point.hasElevation = before.hasElevation && after.hasElevation;
    point.elevation = point.hasElevation ? before.elevation + share * (after.elevation - before.elevation) : 0.0;
    return point;
}

} // namespace

std::size_t SortByTime(TrackPoint* points, std::size_t count)
{
    // The sort has to be stable: points of equal time stay in file order, so the loop, which
    // overwrites the kept point with each later one, ends on the last.
    std::stable_sort(points, points + count, [](const TrackPoint& a, const TrackPoint& b) { return a.time < b.time; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (kept > 0 && points[kept - 1].time == points[i].time)
            points[kept - 1] = points[i];
        else
            points[kept++] = points[i];
    }
    return kept;
}

Match MatchMoment(const TrackPoint* points, std::size_t count, UtcMillis moment, const MatchLimits& limits)
{
    if (count == 0)
        return {MatchKind::NoPoints, {}, 0};
    // next is the first point not earlier than the moment. Once an exact hit has returned, before
    // is strictly earlier and after strictly later, and with count above 0 at least one of them
    // exists.
    const TrackPoint* next =
        std::lower_bound(points, points + count, moment, [](const TrackPoint& p, UtcMillis t) { return p.time < t; });
    if (next != points + count && next->time == moment)
        return {MatchKind::OnPoint, *next, 0};
    const TrackPoint* before = next == points ? nullptr : next - 1;
    const TrackPoint* after = next == points + count ? nullptr : next;
    if (before != nullptr && after != nullptr && before->segment == after->segment &&
        after->time - before->time <= limits.maxInterval)
        return {MatchKind::Interpolated, Between(*before, *after, moment), 0};

    const TrackPoint* nearest = before;
    // At equal distances the earlier point stays.
    if (nearest == nullptr || (after != nullptr && Distance(after->time, moment) < Distance(moment, nearest->time)))
        nearest = after;
    const UtcMillis distance = Distance(nearest->time, moment);
    if (distance <= limits.maxGap) {
        TrackPoint position = *nearest;
        position.time = moment;
        return {MatchKind::Nearest, position, distance};
    }
    const MatchKind refusal = before == nullptr ? MatchKind::BeforeTrack : after == nullptr ? MatchKind::AfterTrack : MatchKind::InGap;
    // A refused match keeps the nearest point's own time, which RefusalText prints; an accepted
    // one carries the moment instead.
    return {refusal, *nearest, distance};
}
