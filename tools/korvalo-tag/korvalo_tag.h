// What the two ways of korvalo-tag share: the exit codes and the write of one tagged copy.
#pragma once

#include "gps/gps_fix.h"
#include "track/utc_time.h"

constexpr int kWritten = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;

// Writes source's tagged copy to destination (into it, keeping the file name, when intoFolder) and
// prints the outcome line; kWritten or kRefused.
int TagOne(const char* source, const char* destination, bool intoFolder, const GpsFix& fix);

struct TrackOptions {
    const char* path;
    bool hasOffset;
    UtcMillis offset; // added to DateTimeOriginal to give UTC
    UtcMillis maxGap;
};

// Tags each of the count sources from the track; kWritten when all were written, else kRefused.
int TagFromTrack(const TrackOptions& options, const char* const* sources, int count, const char* destination,
                 bool intoFolder);
