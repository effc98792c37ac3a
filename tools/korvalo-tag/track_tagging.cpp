// SPDX-License-Identifier: GPL-3.0-or-later
// korvalo-tag --track: each photo's position from a GPX track at the UTC moment its camera time and
// an offset give.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/extensions.h"
#include "platform/kernel.h"
#include "tools/korvalo-tag/korvalo_tag.h"
#include "track/gpx_reader.h"
#include "track/photo_time.h"
#include "track/track_match.h"

namespace {

enum class OffsetSource { Given, TrackMedian, PhotoZone, LocalZone };

const char* SourceText(OffsetSource source)
{
    switch (source) {
    case OffsetSource::Given:
        return "given with --offset";
    case OffsetSource::TrackMedian:
        return "the track's median camera offset";
    case OffsetSource::PhotoZone:
        return "the photo's OffsetTimeOriginal";
    case OffsetSource::LocalZone:
        break;
    }
    return "the local time zone";
}

// The UTC moment of a camera reading taken as local time here (daylight saving as it was then).
UtcMillis FromLocalTime(UtcMillis cameraTime)
{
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
    local.tm_isdst = -1;
    return static_cast<UtcMillis>(std::mktime(&local)) * kMillisPerSecond + millisOfDay % kMillisPerSecond;
}

void PrintOffset(char* text, UtcMillis offset)
{
    std::snprintf(text, 32, "%+.3f", static_cast<double>(offset) / kMillisPerSecond);
    char* end = text;
    while (*end != 0)
        ++end;
    while (end[-1] == '0')
        *--end = 0;
    if (end[-1] == '.')
        end[-1] = 0;
}

const char* RefusalText(MatchKind kind)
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

int TagPhoto(const char* source, const TrackOptions& options, const GpxTrack& track, const char* destination,
             bool intoFolder, Batch* batch)
{
    WCHAR wideSource[4 * MAX_PATH];
    PhotoTime time{};
    const Reason failure = platform::Utf8ToWide(source, wideSource, 4 * MAX_PATH) ? ReadPhotoTime(wideSource, &time)
                                                                         : Reason(u"the path is not UTF-8 or too long");
    if (failure.Failed()) {
        WCHAR said[2 * Reason::kDetailCapacity];
        failure.Describe(said, sizeof said / sizeof said[0]);
        char reason[3 * sizeof said / sizeof said[0]];
        std::fprintf(stderr, "korvalo-tag: %s refused: %s\n", source,
                     platform::WideToUtf8(said, reason, sizeof reason) ? reason : "?");
        return kRefused;
    }
    OffsetSource used = OffsetSource::LocalZone;
    UtcMillis moment = 0;
    const CameraMedian* own = nullptr;
    for (const CameraMedian& clock : track.cameraClocks)
        own = std::strcmp(clock.camera, time.camera) == 0 ? &clock : own;
    if (options.hasOffset || own != nullptr || track.hasMedianOffset) {
        used = options.hasOffset ? OffsetSource::Given : OffsetSource::TrackMedian;
        moment = time.cameraTime + (options.hasOffset ? options.offset : own != nullptr ? own->median : track.medianOffset);
    } else if (time.hasZone) {
        used = OffsetSource::PhotoZone;
        moment = time.cameraTime - time.zoneSeconds * kMillisPerSecond;
    } else {
        moment = FromLocalTime(time.cameraTime);
    }
    char camera[kIsoTimeCapacity];
    char utc[kIsoTimeCapacity];
    char offset[32];
    FormatIsoTime(time.cameraTime, camera);
    camera[19] = 0;
    FormatIsoTime(moment, utc);
    PrintOffset(offset, moment - time.cameraTime);
    std::fprintf(stderr, "korvalo-tag: %s taken %s by the camera, %s with the offset %s s (%s)\n", source, camera, utc,
                 offset, SourceText(used));

    const Match match = MatchMoment(track.points.data(), track.points.size(), moment, options.limits);
    if (match.kind != MatchKind::OnPoint && match.kind != MatchKind::Interpolated && match.kind != MatchKind::Nearest) {
        char nearest[kIsoTimeCapacity];
        FormatIsoTime(match.position.time, nearest);
        std::fprintf(stderr,
                     "korvalo-tag: %s refused: taken %s, %s; the nearest point (%s) is %.0f s away, more than "
                     "--max-gap %.0f s\n",
                     source, utc, RefusalText(match.kind), nearest, static_cast<double>(match.distance) / kMillisPerSecond,
                     static_cast<double>(options.limits.maxGap) / kMillisPerSecond);
        return kRefused;
    }
    GpsFix fix{};
    FixFromPoint(match.position, &fix);
    return batch->Add(source, destination, intoFolder, options.force, fix, match.position.time);
}

} // namespace

int TagFromTrack(const TrackOptions& options, const char* const* sources, int count, const char* destination,
                 bool intoFolder, Batch* batch)
{
    static GpxTrack track;
    if (const Reason refused = ReadGpx(options.path, &track); refused.Failed()) {
        // A refused file names its line as a compiler does ("PATH:3: what"); another failure says why
        // the file cannot be read.
        const bool notGpx = lstrcmpW(refused.Category(), kNotGpx) == 0;
        WCHAR said[2 * Reason::kDetailCapacity];
        if (notGpx)
            StringCchCopyW(said, sizeof said / sizeof said[0], refused.Detail());
        else
            refused.Describe(said, sizeof said / sizeof said[0]);
        char text[3 * sizeof said / sizeof said[0]];
        if (!platform::WideToUtf8(said, text, sizeof text))
            text[0] = 0;
        std::fprintf(stderr, notGpx ? "korvalo-tag: %s:%s\n" : "korvalo-tag: %s %s\n", options.path, text);
        return kRefused;
    }
    if (track.points.empty()) {
        std::fprintf(stderr, "korvalo-tag: %s holds no track point with a time\n", options.path);
        return kRefused;
    }
    if (track.source != GpxPoints::Track)
        std::fprintf(stderr, "korvalo-tag: %s holds no timed track point; its timed %s are used\n", options.path,
                     track.source == GpxPoints::Route ? "route points" : "waypoints");
    track.points.resize(SortByTime(track.points.data(), track.points.size()));
    int result = kWritten;
    for (int i = 0; i < count; ++i) {
        if (TagPhoto(sources[i], options, track, destination, intoFolder, batch) != kWritten)
            result = kRefused;
    }
    return result;
}
