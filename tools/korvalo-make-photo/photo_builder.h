// SPDX-License-Identifier: GPL-3.0-or-later
// Assembles Exif JPEG photos from a description, for tests, the demo and the benchmark: the layouts
// real cameras write, including the ones with data behind IFD1, and a small real baseline image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace photo {

enum FieldType : std::uint16_t {
    kByte = 1,
    kAscii = 2,
    kShort = 3,
    kLong = 4,
    kRational = 5,
    kUndefined = 7,
    kSRational = 10,
};

struct Field {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::vector<std::uint32_t> numbers; // SHORT and LONG values; RATIONAL numerator, denominator pairs
    std::vector<std::uint8_t> bytes;    // BYTE, ASCII (with its NUL) and UNDEFINED values
    bool behindIfd1 = false;            // a value longer than 4 bytes is put behind IFD1 and the thumbnail
};

Field Ascii(std::uint16_t tag, const std::string& text);
Field Short(std::uint16_t tag, std::uint32_t value);
Field Long(std::uint16_t tag, std::uint32_t value);
Field Rational(std::uint16_t tag, std::uint32_t numerator, std::uint32_t denominator);
Field SRational(std::uint16_t tag, std::int32_t numerator, std::int32_t denominator);
Field Undefined(std::uint16_t tag, const std::string& bytes);
Field Behind(Field field);
// A PrintIM block (0xC4A5), the IFD0 tag above the GPS pointer that many cameras write.
Field PrintIm();

struct Description {
    bool bigEndian = false;
    bool app0First = false;           // a JFIF APP0 segment in front of the Exif APP1
    bool exifBlock = true;            // false: no Exif APP1 segment at all
    std::uint32_t ifd0Offset = 8;     // TIFF offset of IFD0, even
    std::vector<Field> ifd0;          // the Exif and GPS pointers are added by the builder
    bool exifIfd = true;
    std::vector<Field> exif;          // the Interoperability pointer is added by the builder
    bool interopIfd = false;
    bool interopBehindIfd1 = false;
    std::vector<Field> interopExtra;  // more Interoperability fields after the usual two
    bool subIfd = false;              // a SubIFD (0x014A) in IFD0 with a JPEG preview, before IFD1
    bool stripThumbnail = false;      // IFD1's thumbnail uncompressed, in two strips named by arrays
    bool gpsIfd = false;              // the photo already carries a GPS IFD (a version and a reference)
    bool gpsPosition = false;         // and a latitude in it
    bool ifd1 = true;                 // IFD1 with a JPEG thumbnail
    std::uint32_t exifIfdOffset = 0;  // TIFF offset of the Exif IFD; 0 puts it right after IFD0's values
    std::uint32_t ifd1Offset = 0;     // TIFF offset of IFD1; 0 puts it right after what lies in front
    std::uint32_t app1Length = 0;     // the APP1 length field; 0 takes what the content needs
    std::size_t fileSize = 0;         // fill bytes before the end marker pad the file to this size
    int width = 64;
    int height = 48;
};

// Where the builder put things; offsets count from the TIFF header, as in the file.
struct Layout {
    std::uint32_t app1Length = 0;
    std::uint32_t ifd0Count = 0;
    std::uint32_t exifIfd = 0;
    std::uint32_t exifCount = 0;
    std::uint32_t interopIfd = 0;
    std::uint32_t gpsIfd = 0;
    std::uint32_t ifd1 = 0;
    std::uint32_t thumbnail = 0;
    std::uint32_t thumbnailLength = 0;
    std::vector<std::uint32_t> ifd0Values; // per field of Description::ifd0: its value's offset, 0 inline
    std::vector<std::uint32_t> exifValues; // likewise for Description::exif
};

// A camera photo's usual tags: ten IFD0 entries with the Exif pointer, twenty Exif IFD entries with
// the Interoperability pointer, IFD1 with a thumbnail.
Description CameraPhoto();
// CameraPhoto whose camera read cameraTime ("YYYY:MM:DD hh:mm:ss") as DateTimeOriginal, with
// OffsetTimeOriginal zone ("+02:00") unless it is empty.
Description CameraPhotoTakenAt(const std::string& cameraTime, const std::string& zone = "");

// A Canon camera's photo: CameraPhoto with Make "Canon" and a maker note (the Exif field 0x927C) that
// is an IFD without a header of its own, its two strings (firmware version, owner name) behind its
// table at offsets that count from the TIFF header.
Description CanonPhoto(bool bigEndian, bool makerNoteBehindIfd1);
constexpr std::size_t kCanonNoteTable = 2 + 2 * 12 + 4;

// The same maker note with Make and a header in front of its IFD; its strings' offsets count from
// the TIFF header, or from the note's own start when ownStart holds. With footer it ends as Canon's
// do, in a byte order mark and its own TIFF offset; with preview its second value is a JPEG preview.
Description MakerNotePhoto(bool bigEndian, bool makerNoteBehindIfd1, const std::string& make, const std::string& header,
                           bool ownStart, bool footer = false, bool preview = false);

// A grey baseline JPEG of the given size: SOI, DQT, SOF0, DHT, SOS with all-zero blocks, EOI.
std::vector<std::uint8_t> BaselineJpeg(int width, int height);

// The thumbnail every photo with IFD1 carries.
std::vector<std::uint8_t> Thumbnail();

std::vector<std::uint8_t> Build(const Description& description, Layout* layout = nullptr);

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

} // namespace photo
