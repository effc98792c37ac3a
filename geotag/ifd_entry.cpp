// SPDX-License-Identifier: GPL-3.0-or-later
#include "geotag/ifd_entry.h"

#include <algorithm>
#include <cstring>

// Converts IFD entries between file bytes and host values, and lays a whole IFD into TIFF data.
// PutIfd writes the table at a given offset and asks TiffSpace for room for each value over 4
// bytes. The table's own range must already be out of that space's reach, since only values are
// requested from it.
DWORD TypeSize(WORD type)
{
    // BYTE, ASCII, SHORT, LONG, RATIONAL, SBYTE, UNDEFINED, SSHORT, SLONG, SRATIONAL, FLOAT, DOUBLE, IFD.
    static const BYTE kSizes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < sizeof kSizes ? kSizes[type] : 0;
}

void IfdEntry::Decode(const BYTE* bytes, ByteOrder order)
{
    tag = ReadU16(bytes, order);
    type = ReadU16(bytes + 2, order);
    count = ReadU32(bytes + 4, order);
    value = ReadU32(bytes + 8, order);
}

void IfdEntry::Encode(ByteOrder order, BYTE* bytes) const
{
    WriteU16(bytes, tag, order);
    WriteU16(bytes + 2, type, order);
    WriteU32(bytes + 4, count, order);
    WriteU32(bytes + 8, value, order);
}

void TiffSpace::Free(DWORD start, DWORD stop)
{
    // An odd start moves up to the next word boundary: 11 to 20 is kept as 12 to 20.
    start += start % 2;
    if (start < stop)
        free.emplace_back(start, stop);
}

DWORD TiffSpace::Take(DWORD size)
{
    const DWORD even = size + size % 2;
    for (auto& [start, stop] : free) {
        if (stop - start >= size) {
            const DWORD at = start;
            // Taking 5 bytes from 10 to 15 uses 6, so start is held at 15; past stop, the unsigned
            // stop - start would wrap to a huge length.
            start = std::min(stop, start + even);
            return at;
        }
    }
    const DWORD at = end;
    end += even;
    return at;
}

void PutIfd(const std::vector<TiffField>& fields, DWORD table, DWORD next, ByteOrder order, TiffSpace& space,
            std::vector<BYTE>& tiff)
{
    tiff.resize(std::max<std::size_t>(tiff.size(), std::max(space.End(), table + IfdTableSize(fields.size()))));
    WriteU16(tiff.data() + table, static_cast<DWORD>(fields.size()), order);
    std::size_t entry = table + 2;
    for (const TiffField& field : fields) {
        const DWORD size = static_cast<DWORD>(field.value.size());
        DWORD at = 0;
        if (size > 4) {
            at = space.Take(size);
            // Growing may move the buffer, so positions are kept as offsets, not pointers.
            tiff.resize(std::max<std::size_t>(tiff.size(), space.End()));
            std::copy(field.value.begin(), field.value.end(), tiff.begin() + at);
        }
        IfdEntry(field.tag, field.type, field.count, at).Encode(order, tiff.data() + entry);
        if (size <= 4) {
            // The value is already in file order, so its bytes replace the encoded 0 directly,
            // left-aligned and zero-padded.
            std::memset(tiff.data() + entry + kIfdValueField, 0, 4);
            std::copy(field.value.begin(), field.value.end(), tiff.begin() + entry + kIfdValueField);
        }
        entry += kIfdEntrySize;
    }
    WriteU32(tiff.data() + entry, next, order);
}
