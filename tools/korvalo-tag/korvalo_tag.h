// What the two ways of korvalo-tag share: the exit codes and the write of one tagged copy.
#pragma once

#include "gps/gps_fix.h"
#include "track/track_match.h"
#include "track/utc_time.h"

constexpr int kWritten = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;

// Writes source's tagged copy to destination (into it, keeping the file name, when intoFolder; over a
// file that exists only when force) and prints the failure line, or with the log on the success line;
// kWritten or kRefused.
int TagOne(const char* source, const char* destination, bool intoFolder, bool force, const GpsFix& fix);

struct TrackOptions {
    const char* path;
    bool hasOffset;
    UtcMillis offset; // added to DateTimeOriginal to give UTC
    MatchLimits limits;
    bool force;       // replace destination files that exist
};

// Tags each of the count sources from the track; kWritten when all were written, else kRefused.
int TagFromTrack(const TrackOptions& options, const char* const* sources, int count, const char* destination,
                 bool intoFolder);
