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

struct Description {
    Container container = Container::TiffLittle;
    std::string dateTimeOriginal = "2024:05:17 09:58:28";
    std::string offsetTimeOriginal; // empty: none
    bool gpsIfd = false;            // a GPS IFD with a version
    bool gpsPosition = false;       // and a latitude in it
};

Bytes Build(const Description& description);

} // namespace raw
