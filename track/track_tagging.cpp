// SPDX-License-Identifier: GPL-3.0-or-later
#include "track/track_tagging.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// The extern declaration in the header gives this constant external linkage; a const at namespace
// scope would otherwise be private to this file.
const WCHAR kNoTimedPoint[] = u"holds no track point with a time";

namespace {

// The UTC moment of a camera reading taken as local time here (daylight saving as it was then).
UtcMillis FromLocalTime(UtcMillis cameraTime)
{
    // Rounds down, also before 1970, so that millisOfDay is never negative: a cameraTime of -1
    // gives day -1 and 86399999 ms, where plain division would give day 0 and -1 ms.
    const long long days = (cameraTime >= 0 ? cameraTime : cameraTime - kMillisPerDay + 1) / kMillisPerDay;
    const UtcMillis millisOfDay = cameraTime - days * kMillisPerDay;
    int year = 0, month = 0, day = 0;
    CivilFromDays(days, &year, &month, &day);
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = static_cast<int>(millisOfDay / 3600000);
    local.tm_min = static_cast<int>(millisOfDay / 60000 % 60);
    local.tm_sec = static_cast<int>(millisOfDay / 1000 % 60);
    // A negative value has mktime work out whether daylight saving applied at that date. The
    // milliseconds, which std::tm cannot hold, are added back afterwards.
    local.tm_isdst = -1;
    return static_cast<UtcMillis>(std::mktime(&local)) * kMillisPerSecond + millisOfDay % kMillisPerSecond;
}

// Meant for matches that are not Placed; any kind other than the two named here reads as a gap.
const char* WhereRefused(MatchKind kind)
{
    switch (kind) {
    case MatchKind::BeforeTrack:
        return "before the track begins";
    case MatchKind::AfterTrack:
        return "after the track ends";
    default:
        break;
    }
    return "in a gap of the track";
}

} // namespace

Reason ReadTaggingTrack(const char* path, GpxTrack* track)
{
    if (const Reason refused = ReadGpx(path, track); refused.Failed())
        return refused;
    if (track->points.empty())
        return Reason(kNoTimedPoint);
    // SortByTime leaves the surviving points at the front, and the resize drops the stale ones
    // behind them. As the list was not empty, at least one point remains.
    track->points.resize(SortByTime(track->points.data(), track->points.size()));
    return Reason();
}

bool ParseSeconds(const char* text, bool signedValue, UtcMillis* millis)
{
    if (*text == 0 || (!signedValue && (*text == '-' || *text == '+')))
        return false;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    // strtod also reads exponents, hexadecimal, infinity and NaN, so their letters are refused
    // here: "1e3" fails although its value is in range. The cast below truncates toward zero, so
    // half a millisecond is added away from zero first: "1.2345" becomes 1235.
    if (*end != 0 || !(seconds > -1e9 && seconds < 1e9) || std::strpbrk(text, "eEnNiIxX") != nullptr)
        return false;
    *millis = static_cast<UtcMillis>(seconds * 1000.0 + (seconds < 0 ? -0.5 : 0.5));
    return true;
}

bool Placed(const Match& match)
{
    // A refused match may still hold the nearest point in position, so callers must ask here
    // before using it as the photo's place.
    return match.kind == MatchKind::OnPoint || match.kind == MatchKind::Interpolated || match.kind == MatchKind::Nearest;
}

TrackPlan PlanTime(const PhotoTime& time, const GpxTrack& track, const UtcMillis* given, const MatchLimits& limits)
{
    TrackPlan plan{};
    plan.time = time;
    const CameraMedian* own = nullptr;
    // Goes through the whole list, so when a camera name occurs twice the last entry wins.
    for (const CameraMedian& clock : track.cameraClocks)
        own = std::strcmp(clock.camera, time.camera) == 0 ? &clock : own;
    // Being given is a matter of the pointer, not the value: an offset of 0 still overrides the
    // learned clocks and the zone.
    if (given != nullptr) {
        plan.source = OffsetSource::Given;
        plan.moment = time.cameraTime + *given;
    } else if (own != nullptr) {
        plan.source = OffsetSource::CameraClock;
        plan.learnedFrom = own->photos;
        plan.moment = time.cameraTime + own->median;
    } else if (track.hasMedianOffset) {
        plan.source = OffsetSource::TrackMedian;
        plan.moment = time.cameraTime + track.medianOffset;
    } else if (time.hasZone) {
        plan.source = OffsetSource::PhotoZone;
        // A zone is local time less UTC, so it is subtracted, whereas the offsets above are added.
        // 14:00:00 with a zone of 7200 s is 12:00:00 UTC, an offset of -7200000 ms.
        plan.moment = time.cameraTime - time.zoneSeconds * kMillisPerSecond;
    } else {
        plan.source = OffsetSource::LocalZone;
        plan.moment = FromLocalTime(time.cameraTime);
    }
    plan.offset = plan.moment - time.cameraTime;
    // The points must already be sorted by time without duplicates, as ReadTaggingTrack leaves
    // them.
    plan.match = MatchMoment(track.points.data(), track.points.size(), plan.moment, limits);
    return plan;
}

Reason PlanPhoto(LPCWSTR path, const GpxTrack& track, const UtcMillis* given, const MatchLimits& limits, TrackPlan* plan)
{
    PhotoTime time{};
    // On failure the caller's plan is left as it was.
    if (const Reason failure = ReadPhotoTime(path, &time); failure.Failed())
        return failure;
    *plan = PlanTime(time, track, given, limits);
    return Reason();
}

void RefusalText(const TrackPlan& plan, const MatchLimits& limits, const char* limit, char* text, std::size_t capacity)
{
    char utc[kIsoTimeCapacity];
    char nearest[kIsoTimeCapacity];
    FormatIsoTime(plan.moment, utc);
    // This is the nearest point's own time only while the match is refused. ReadTaggingTrack turns
    // away a track without points, so a plan against its track has such a point to name.
    FormatIsoTime(plan.match.position.time, nearest);
    std::snprintf(text, capacity, "taken %s, %s; the nearest point (%s) is %.0f s away, more than %s %.0f s", utc,
                  WhereRefused(plan.match.kind), nearest, static_cast<double>(plan.match.distance) / kMillisPerSecond,
                  limit, static_cast<double>(limits.maxGap) / kMillisPerSecond);
}
