// SPDX-License-Identifier: GPL-3.0-or-later
// Tagging a photo from a track after the fact, decided in one place for korvalo-tag --track and the
// window: the photo's camera time, the offset that puts it on UTC and why that one, the moment, and
// the track's position there or why there is none.
#pragma once

#include <cstddef>

#include "platform/kernel.h"
#include "report/reason.h"
#include "track/gpx_reader.h"
#include "track/photo_time.h"
#include "track/track_match.h"

// A track file that reads but holds no point with a time.
extern const WCHAR kNoTimedPoint[];

// Reads the GPX file at path (UTF-8) and sorts its points for MatchMoment: as ReadGpx, or
// kNoTimedPoint.
[[nodiscard]] Reason ReadTaggingTrack(const char* path, GpxTrack* track);

// A number of seconds with an optional sign (when signedValue) and fraction, as milliseconds; false
// for anything else, an exponent or a value beyond 1e9 s included.
[[nodiscard]] bool ParseSeconds(const char* text, bool signedValue, UtcMillis* millis);

// Where the offset from the camera's clock to UTC came from, in the order they are tried.
enum class OffsetSource {
    Given,       // the user's
    CameraClock, // learned for the photo's own camera in the track
    TrackMedian, // the one median of a track from an older Korvalo
    PhotoZone,   // the photo's OffsetTimeOriginal
    LocalZone,   // the camera's reading taken as this machine's local time
};

struct TrackPlan {
    PhotoTime time;
    OffsetSource source;
    int learnedFrom;  // for CameraClock: the photos the camera's clock was learned from
    UtcMillis offset; // moment less the camera time
    UtcMillis moment; // UTC
    Match match;
};

// True when the match gives the photo a position.
[[nodiscard]] bool Placed(const Match& match);

// The plan for a photo of that camera time against track (sorted): with given, that offset is used.
// A moment the track does not cover is a plan whose match is not Placed.
[[nodiscard]] TrackPlan PlanTime(const PhotoTime& time, const GpxTrack& track, const UtcMillis* given,
                                 const MatchLimits& limits);
// As PlanTime for the photo at path; a photo whose time cannot be read fails with ReadPhotoTime's reason.
[[nodiscard]] Reason PlanPhoto(LPCWSTR path, const GpxTrack& track, const UtcMillis* given, const MatchLimits& limits,
                               TrackPlan* plan);

// Why a plan that is not Placed was refused, in UTF-8 into text: "taken T, after the track ends; the
// nearest point (T) is 75 s away, more than LIMIT 60 s", where limit names the maximum gap as its
// reader knows it.
void RefusalText(const TrackPlan& plan, const MatchLimits& limits, const char* limit, char* text, std::size_t capacity);
