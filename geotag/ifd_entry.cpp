#include "geotag/ifd_entry.h"

DWORD TypeSize(WORD type)
{
    // SBYTE (6) and SSHORT (8) are unused by Exif and deliberately size 0: never an offset by size.
    static const BYTE kSizes[11] = {0, 1, 1, 2, 4, 8, 0, 1, 0, 4, 8};
    return type < sizeof kSizes ? kSizes[type] : 0;
}

void IfdEntry::Decode(const BYTE* bytes, ByteOrder order)
{
    tag = ReadU16(bytes, order);
    type = ReadU16(bytes + 2, order);
    count = ReadU32(bytes + 4, order);
    value = ReadU32(bytes + 8, order);
}

const BYTE* IfdEntry::Encode(ByteOrder order) const
{
    static BYTE buffer[kIfdEntrySize];
    WriteU16(buffer, tag, order);
    WriteU16(buffer + 2, type, order);
    WriteU32(buffer + 4, count, order);
    WriteU32(buffer + 8, value, order);
    return buffer;
}

bool IfdEntry::ValueIsOffset() const
{
    if (tag == kTagExifIfdPointer || tag == kTagGpsInfoIfdPointer || tag == kTagInteropIfdPointer)
        return true;
    const DWORD bytes = TypeSize(type) * count;
    return bytes > 4;
}
