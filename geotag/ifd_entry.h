// SPDX-License-Identifier: GPL-3.0-or-later
// One 12-byte TIFF IFD entry in host form, and the fields and IFDs the writer puts into TIFF data.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "geotag/byte_order.h"

constexpr WORD kTagXResolution = 0x011A;
constexpr WORD kTagYResolution = 0x011B;
constexpr WORD kTagResolutionUnit = 0x0128;
constexpr WORD kTagYCbCrPositioning = 0x0213;
constexpr WORD kTagStripOffsets = 0x0111;
constexpr WORD kTagStripByteCounts = 0x0117;
constexpr WORD kTagSubIfds = 0x014A;
constexpr WORD kTagJpegInterchangeFormat = 0x0201;
constexpr WORD kTagJpegInterchangeFormatLength = 0x0202;
constexpr WORD kTagExifIfdPointer = 0x8769;
constexpr WORD kTagGpsInfoIfdPointer = 0x8825;
constexpr WORD kTagInteropIfdPointer = 0xA005;
constexpr WORD kTagMakerNote = 0x927C;

constexpr WORD kTypeByte = 1;
constexpr WORD kTypeAscii = 2;
constexpr WORD kTypeShort = 3;
constexpr WORD kTypeLong = 4;
constexpr WORD kTypeRational = 5;
constexpr WORD kTypeIfd = 13;

constexpr DWORD kIfdEntrySize = 12;
// Where the value field starts in an entry: tag, type and count come first.
constexpr DWORD kIfdValueField = 8;

// Bytes per component of a TIFF field type; unknown types count as 0.
DWORD TypeSize(WORD type);

class IfdEntry {
public:
    IfdEntry() = default;
    IfdEntry(WORD tag, WORD type, DWORD count, DWORD value) : tag(tag), type(type), count(count), value(value) {}

    void Decode(const BYTE* bytes, ByteOrder order);
    // The entry's 12 file bytes into bytes.
    void Encode(ByteOrder order, BYTE* bytes) const;

    WORD GetTag() const { return tag; }
    WORD GetType() const { return type; }
    DWORD GetCount() const { return count; }
    DWORD GetValue() const { return value; }

private:
    WORD tag = 0;
    WORD type = 0;
    DWORD count = 0;
    DWORD value = 0;
};
static_assert(sizeof(IfdEntry) == kIfdEntrySize, "IfdEntry is a 12-byte value record");

// The size of an IFD's table: the entry count, the entries and the next-IFD offset.
constexpr DWORD IfdTableSize(std::size_t entries) { return 2 + kIfdEntrySize * static_cast<DWORD>(entries) + 4; }

// One field of an IFD to be written: its value in the file's order, in the entry when it has 4 bytes
// or fewer, else elsewhere in the TIFF data.
struct TiffField {
    WORD tag;
    WORD type;
    DWORD count;
    std::vector<BYTE> value;
};

// Where new bytes go in TIFF data: in the first free range they fit, else at the end; every piece
// starts on a word boundary, as TIFF asks of IFDs and values.
class TiffSpace {
public:
    explicit TiffSpace(DWORD end) : end(end + end % 2) {}
    void Free(DWORD start, DWORD stop);
    DWORD Take(DWORD size);
    DWORD End() const { return end; }

private:
    std::vector<std::pair<DWORD, DWORD>> free;
    DWORD end;
};

// Writes an IFD's table at table and each long value where space gives it, with next as its
// next-IFD offset; tiff grows to the end of space.
void PutIfd(const std::vector<TiffField>& fields, DWORD table, DWORD next, ByteOrder order, TiffSpace& space,
            std::vector<BYTE>& tiff);
