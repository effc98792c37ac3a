// SPDX-License-Identifier: GPL-3.0-or-later
// What the two ways of korvalo-tag share: the exit codes and the write of one tagged copy.
#pragma once

#include <string>
#include <vector>

#include "geotag/exif_gps_writer.h"
#include "geotag/raw_copy.h"
#include "gps/gps_fix.h"
#include "track/track_match.h"
#include "track/utc_time.h"

constexpr int kWritten = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;

// Tagged copies written under temporary names, flushed together and then named: one flush for a
// whole batch of photos, with the guarantee of a flush for each.
class Batch {
public:
    explicit Batch(SidecarName sidecarName) : sidecarName(sidecarName) {}

    // Writes source's tagged copy for destination (into it, keeping the file name, when intoFolder;
    // over a file that exists only when force), or prints the failure line; kWritten or kRefused. A
    // RAW photo's copy is its bytes unchanged and a sidecar with the fix, taken at fixTime (0: not
    // known).
    int Add(const char* source, const char* destination, bool intoFolder, bool force, const GpsFix& fix,
            UtcMillis fixTime);
    // Flushes and names every copy added, printing a line for each that fails (and with the log for
    // each written); kWritten when all were written.
    int Finish();

private:
    // Bounds the files open at once.
    static constexpr std::size_t kMostStaged = 256;

    // A JPEG's copy has no sidecar (its fd -1).
    std::vector<StagedRaw> staged;
    std::vector<std::string> named;
    SidecarName sidecarName;
    int result = 0;
};

struct TrackOptions {
    const char* path;
    bool hasOffset;
    UtcMillis offset; // added to DateTimeOriginal to give UTC
    MatchLimits limits;
    bool force;       // replace destination files that exist
};

// Tags each of the count sources from the track; kWritten when all were written, else kRefused.
int TagFromTrack(const TrackOptions& options, const char* const* sources, int count, const char* destination,
                 bool intoFolder, Batch* batch);
