// SPDX-License-Identifier: GPL-3.0-or-later
// The TIFF data of an Exif block with a GPS IFD added, and a new Exif block for a photo without one.
// Nothing in the existing TIFF data moves, so that every offset into it stays valid, whatever base a
// maker note counts its offsets from: IFD0 is written anew behind the data (its entries and the GPS
// pointer in ascending tag order) and the TIFF header points at it.
#pragma once

#include <cstddef>
#include <vector>

#include "geotag/byte_order.h"
#include "gps/gps_fix.h"
#include "report/reason.h"

// The TIFF data an APP1 segment holds at most: its length field counts itself and "Exif\0\0".
constexpr std::size_t kMaxTiffSize = 0xFFFF - 2 - 6;

// The short texts of a failure's category, as the photo's line shows them.
namespace refusal {
inline constexpr char16_t kNotJpeg[] = u"not a JPEG";
inline constexpr char16_t kHasGps[] = u"already has a GPS position";
inline constexpr char16_t kUnsupported[] = u"structure not supported";
inline constexpr char16_t kBlockFull[] = u"Exif block full";
inline constexpr char16_t kCutShort[] = u"photo is cut short";
inline constexpr char16_t kSourceUnreadable[] = u"source not readable";
inline constexpr char16_t kNotRegular[] = u"source not a regular file";
inline constexpr char16_t kSameFile[] = u"same file as the source";
inline constexpr char16_t kNotWritable[] = u"destination not writable";
inline constexpr char16_t kDiskFull[] = u"disk full";
} // namespace refusal

// tiff holds the size bytes of the block's TIFF data (behind "Exif\0\0"); out gets the new TIFF
// data, at most limit bytes.
Reason AddGpsIfd(const BYTE* tiff, std::size_t size, const GpsFix& fix, std::vector<BYTE>* out,
                 std::size_t limit = kMaxTiffSize);

// TIFF data of its own for a photo without Exif: IFD0 with the tags Exif asks of every JPEG's IFD0
// (the resolution, in the JFIF header's density when there is one) and the GPS pointer, and the GPS IFD.
struct Density {
    WORD unit = 2; // the TIFF ResolutionUnit: 2 inches, 3 centimetres
    WORD x = 72;
    WORD y = 72;
};
std::vector<BYTE> NewTiff(const GpsFix& fix, const Density& density);
