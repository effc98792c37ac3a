// SPDX-License-Identifier: GPL-3.0-or-later
// korvalo-tag --track: each photo's position from a GPX track at the UTC moment its camera time and
// an offset give, as track/track_tagging decides it; here only what the command line prints.
#include <cstdio>

#include "platform/extensions.h"
#include "platform/kernel.h"
#include "tools/korvalo-tag/korvalo_tag.h"
#include "track/track_tagging.h"

namespace {

// SourceText names for the user where the offset in a plan came from. A median for the photo's own
// camera and one for the whole track share a single phrase.
const char* SourceText(OffsetSource source)
{
    switch (source) {
    case OffsetSource::Given:
        return "given with --offset";
    case OffsetSource::CameraClock:
    case OffsetSource::TrackMedian:
        return "the track's median camera offset";
    case OffsetSource::PhotoZone:
        return "the photo's OffsetTimeOriginal";
    case OffsetSource::LocalZone:
        // LocalZone leaves the switch for the return below, which also gives a value outside the
        // listed cases a text.
        break;
    }
    return "the local time zone";
}

// Writes the offset as signed seconds with the idle zeros cut: 3600000 ms becomes "+3600.000" and
// ends as "+3600", while -1500 ms becomes "-1.500" and ends as "-1.5". The buffer must hold the
// uncut number.
void PrintOffset(char* text, std::size_t capacity, UtcMillis offset)
{
    std::snprintf(text, capacity, "%+.3f", static_cast<double>(offset) / kMillisPerSecond);
    char* end = text;
    while (*end != 0)
        ++end;
    // The decimal point stops this loop, so the zeros of the whole part, as in "+3600", stay.
    while (end[-1] == '0')
        *--end = 0;
    if (end[-1] == '.')
        end[-1] = 0;
}

void PrintRefused(const char* source, const Reason& failure)
{
    WCHAR said[2 * Reason::kDetailCapacity];
    failure.Describe(said, sizeof said / sizeof said[0]);
    // A UTF-16 unit takes at most three bytes in UTF-8 (a surrogate pair takes four for its two
    // units), so the converted text fits.
    char reason[3 * sizeof said / sizeof said[0]];
    std::fprintf(stderr, "korvalo-tag: %s refused: %s\n", source,
                 platform::WideToUtf8(said, reason, sizeof reason) ? reason : "?");
}

int TagPhoto(const char* source, const TrackOptions& options, const GpxTrack& track, const char* destination,
             bool intoFolder, Batch* batch)
{
    // File names are bytes: one that is not UTF-8 is read under its own name, as --gga reads it.
    WCHAR wideSource[platform::kBytePathCapacity];
    TrackPlan plan{};
    // A null offset tells PlanPhoto that --offset was not given; plan.source then says which
    // offset was used instead. A path that cannot be converted is refused before the photo is
    // read.
    const Reason failure = platform::PathToWide(source, wideSource, sizeof wideSource / sizeof wideSource[0])
                               ? PlanPhoto(wideSource, track, options.hasOffset ? &options.offset : nullptr,
                                           options.limits, &plan)
                               : Reason(u"the path is too long");
    if (failure.Failed()) {
        PrintRefused(source, failure);
        return kRefused;
    }
    char camera[kIsoTimeCapacity];
    char utc[kIsoTimeCapacity];
    char offset[32];
    FormatIsoTime(plan.time.cameraTime, camera);
    // Keeps the 19 characters of a form such as 2024-05-01T12:30:00 and drops what follows,
    // because the camera's time is not UTC and must not look like it.
    camera[19] = 0;
    FormatIsoTime(plan.moment, utc);
    PrintOffset(offset, sizeof offset, plan.offset);
    // Printed before the match is looked at, so that a photo refused below still shows which
    // moment and offset were tried, the first things to check when nothing matches.
    std::fprintf(stderr, "korvalo-tag: %s taken %s by the camera, %s with the offset %s s (%s)\n", source, camera, utc,
                 offset, SourceText(plan.source));
    if (!Placed(plan.match)) {
        char why[3 * Reason::kDetailCapacity];
        RefusalText(plan, options.limits, "--max-gap", why, sizeof why);
        std::fprintf(stderr, "korvalo-tag: %s refused: %s\n", source, why);
        return kRefused;
    }
    GpsFix fix{};
    FixFromPoint(plan.match.position, &fix);
    // The time handed on is that of the matched position, not the photo's own moment.
    return batch->Add(source, destination, intoFolder, options.force, fix, plan.match.position.time);
}

} // namespace

// Reads the track once and then goes through the photos in the order given. A refused photo does
// not stop those after it, but a single one makes the whole result kRefused; with no photos at all
// the result is kWritten.
int TagFromTrack(const TrackOptions& options, const char* const* sources, int count, const char* destination,
                 bool intoFolder, Batch* batch)
{
    GpxTrack track;
    if (const Reason refused = ReadTaggingTrack(options.path, &track); refused.Failed()) {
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
    if (track.source != GpxPoints::Track)
        std::fprintf(stderr, "korvalo-tag: %s holds no timed track point; its timed %s are used\n", options.path,
                     track.source == GpxPoints::Route ? "route points" : "waypoints");
    int result = kWritten;
    for (int i = 0; i < count; ++i) {
        if (TagPhoto(sources[i], options, track, destination, intoFolder, batch) != kWritten)
            result = kRefused;
    }
    return result;
}
