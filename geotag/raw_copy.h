// SPDX-License-Identifier: GPL-3.0-or-later
// A RAW photo's copy: its bytes unchanged, and beside it an XMP sidecar with the position. Both are
// written under temporary names and take their own together, or neither does.
#pragma once

#include <cstddef>

#include "geotag/exif_gps_writer.h"
#include "gps/gps_fix.h"
#include "report/reason.h"

// IMG_0001.CR2.xmp, the name most RAW developers look for, or IMG_0001.xmp, the others' name.
enum class SidecarName { WithExtension, WithoutExtension };

// The sidecar's path beside the photo at photoPath (a path or a file name); false when it does not
// fit cch units.
bool SidecarPathOf(LPCWSTR photoPath, SidecarName name, LPWSTR sidecar, std::size_t cch);

struct StagedRaw {
    StagedCopy copy;
    StagedCopy sidecar;
};

// Stages the copy of the RAW photo at sourcePath for destinationPath and its sidecar, built from the
// fix (taken at fixTime, 0 when unknown) or carried over from the source's sidecar with the
// position added. A photo whose own Exif holds a position is refused; on failure nothing is left.
Reason StageRawCopy(LPCWSTR sourcePath, LPCWSTR destinationPath, const GpsFix& fix, UtcMillis fixTime,
                    SidecarName name, StagedRaw* staged);
// Flushes both, then names both; on failure neither keeps its name and the temporary files go.
Reason CommitRawCopy(StagedRaw* staged);
void DropRawCopy(StagedRaw* staged);

// StageRawCopy and CommitRawCopy in one.
Reason WriteRawCopy(LPCWSTR sourcePath, LPCWSTR destinationPath, const GpsFix& fix, UtcMillis fixTime,
                    SidecarName name);
