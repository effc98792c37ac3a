// SPDX-License-Identifier: GPL-3.0-or-later
// Where a RAW photo keeps its Exif: the TIFF structure of TIFF-based RAW formats and DNG, CR3's
// CMT boxes, HEIF's Exif item, the JPEG inside a RAF. Read with pread only; the photo never changes.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <sys/types.h>

#include "geotag/byte_order.h"
#include "report/reason.h"

// An IFD of TIFF data that starts at base and holds size bytes: in the file, or in joined when the
// file keeps the data in pieces (a HEIF item of several extents).
struct TiffIfd {
    off_t base = 0;
    off_t size = 0;
    ByteOrder order = ByteOrder::Little;
    DWORD offset = 0; // the IFD's offset from base
    bool present = false;
    std::shared_ptr<const std::vector<BYTE>> joined;
};

struct RawExif {
    TiffIfd exif; // the Exif IFD
    TiffIfd gps;  // the GPS IFD
    TiffIfd ifd0; // IFD0, with the camera's Make and Model
};

// The Exif, GPS and main IFDs of the RAW photo open as fd, each present when the photo has it; a
// format that keeps its Exif elsewhere has none.
RawExif FindRawExif(int fd);

// The IFD that ifd's entry with tag points at, in the same TIFF data; not present when there is none.
TiffIfd PointedIfd(int fd, const TiffIfd& ifd, WORD tag);
bool HasIfdEntry(int fd, const TiffIfd& ifd, WORD tag);

// True when the GPS IFD holds a latitude or a longitude.
bool HoldsPosition(int fd, const TiffIfd& gps);

// The ASCII entry with tag of the IFD, cut at its terminator, into text of capacity bytes; false
// when there is none or it does not fit.
bool ReadIfdText(int fd, const TiffIfd& ifd, WORD tag, char* text, std::size_t capacity);
