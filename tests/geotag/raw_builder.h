// SPDX-License-Identifier: GPL-3.0-or-later
// RAW photos of our own making, one for each container the copy reads: TIFF-based (IFD0 and an Exif
// IFD, as CR2, NEF, ARW and DNG are), CR3's ISO base media file with its CMT boxes, and HEIF with its
// Exif item. Each carries DateTimeOriginal, optionally OffsetTimeOriginal and a GPS IFD.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace raw {

using Bytes = std::vector<std::uint8_t>;

enum class Container { TiffLittle, TiffBig, Cr3, Heif };

// Where a HEIF keeps its Exif item and how its boxes say so.
struct HeifLayout {
    unsigned constructionMethod = 0; // 0: in mdat; 1: in the meta box's idat; 2: another item's data
    unsigned extents = 1;            // the item in this many pieces, laid out last piece first
    unsigned ilocVersion = 0;        // 1 and 2 name the construction method, 0 does not
    unsigned offsetSize = 4;
    unsigned lengthSize = 4;
    unsigned baseOffsetSize = 0; // with a size, the base offset is where the pieces' data starts
    unsigned indexSize = 0;
    unsigned iinfVersion = 0;
    unsigned infeVersion = 2;
};

struct Description {
    Container container = Container::TiffLittle;
    std::string dateTimeOriginal = "2024:05:17 09:58:28";
    std::string offsetTimeOriginal; // empty: none
    bool gpsIfd = false;            // a GPS IFD with a version
    bool gpsPosition = false;       // and a latitude in it
    HeifLayout heif;
};

Bytes Build(const Description& description);

} // namespace raw
