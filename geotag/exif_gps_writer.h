// SPDX-License-Identifier: GPL-3.0-or-later
// Writes a geotagged copy of a photo: the Exif block, wherever it stands among the segments in front
// of the image data, gets a GPS IFD (a photo without one gets an Exif block of its own), and the rest
// of the photo goes across unchanged. The copy is made under a temporary name in the destination
// folder and takes the photo's name only when it is whole and on disk.
#pragma once

#include <cstddef>
#include <string>

#include <sys/types.h>

#include "geotag/exif_block.h"
#include "gps/gps_fix.h"
#include "report/reason.h"

// The temporary copy's name in the destination folder: the prefix, eight hexadecimal digits, the suffix.
inline constexpr char kTemporaryPrefix[] = ".korvalo-";
inline constexpr char kTemporarySuffix[] = ".tmp";
inline constexpr int kTemporaryTokenDigits = 8;

// A tagged copy written under a temporary name, not yet flushed nor under its own name.
struct StagedCopy {
    std::string temporary;
    std::string destination;
    int fd = -1;
};

// Writes the copy of the photo at sourcePath, tagged with fix, to a temporary file beside
// destinationPath; on failure nothing is left.
Reason StageCopy(LPCWSTR sourcePath, LPCWSTR destinationPath, const GpsFix& fix, StagedCopy* copy);
// The photo at sourcePath opened for reading into fd; refused when it is no regular file or is the
// file at destinationPath, which a copy would replace.
Reason OpenPhoto(LPCWSTR sourcePath, LPCWSTR destinationPath, int* fd);
// A temporary file beside destinationPath holding source's bytes up to keepUntil (-1: all of them),
// then count bytes, then source's bytes from resumeAt (-1: none) to its end; source -1 gives the
// bytes alone. On failure nothing is left.
Reason StageFile(LPCWSTR destinationPath, int source, off_t keepUntil, const BYTE* bytes, std::size_t count,
                 off_t resumeAt, StagedCopy* copy);
// "not tagged" and why in the log, for a failure.
void LogNotTagged(const Reason& result);
// Flushes the copy, closes it and gives it its name; on failure the temporary file goes.
Reason CommitCopy(StagedCopy* copy);
// Removes a staged copy that is not to be committed.
void DropCopy(StagedCopy* copy);

class ExifGpsWriter {
public:
    // A write past a file-size limit must fail like a full disk rather than end the process.
    ExifGpsWriter();

    // 1 when the destination was written completely and flushed, 0 when not; then GetFailure says
    // why, and the destination folder holds what it held before.
    int Write(LPCWSTR sourcePath, LPCWSTR destinationPath, const GpsFix& fix);
    const Reason& GetFailure() const { return failure; }

private:
    Reason failure;
};

// The one writer, constructed before the main routine.
extern ExifGpsWriter GeotagWriter;
