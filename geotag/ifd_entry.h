// One 12-byte TIFF IFD entry in host form, and the rule that tells whether its value field is an offset.
#pragma once

#include "geotag/byte_order.h"

constexpr WORD kTagStripOffsets = 0x0111;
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
constexpr WORD kTypeUndefined = 7;
constexpr WORD kTypeIfd = 13;

constexpr DWORD kIfdEntrySize = 12;
// Where the value field starts in an entry: tag, type and count come first.
constexpr DWORD kIfdValueField = 8;

// Bytes per component of a field type; types outside 1 to 10 count as 0.
DWORD TypeSize(WORD type);

class IfdEntry {
public:
    IfdEntry() = default;
    IfdEntry(WORD tag, WORD type, DWORD count, DWORD value) : tag(tag), type(type), count(count), value(value) {}

    void Decode(const BYTE* bytes, ByteOrder order);
    // The entry's 12 file bytes, in a buffer that the next call overwrites.
    const BYTE* Encode(ByteOrder order) const;
    bool ValueIsOffset() const;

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
