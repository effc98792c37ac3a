// SPDX-License-Identifier: GPL-3.0-or-later
#include "geotag/raw_metadata.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "geotag/gps_ifd.h"
#include "geotag/ifd_entry.h"

namespace {

// TIFF's 42, and the magic numbers of the TIFF-based formats that changed it: Olympus ("RO", "RS")
// and Panasonic (0x55).
constexpr WORD kTiffMagics[] = {42, 0x4F52, 0x5352, 0x0055};
constexpr std::size_t kTiffHeader = 8;
constexpr std::size_t kBoxHead = 8;
// CR3's metadata box in moov, and its TIFF boxes: CMT1 IFD0, CMT2 the Exif IFD, CMT4 the GPS IFD.
const BYTE kCanonUuid[16] = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                             0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
// A RAF names its embedded JPEG's offset and length, big-endian, at this position.
constexpr off_t kRafJpegPointer = 84;
constexpr std::string_view kRafMagic = "FUJIFILMCCD-RAW";
const BYTE kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
// Far more than any camera's Exif; a HEIF's Exif item is held whole in memory to be read.
constexpr unsigned long long kLargestExifItem = 4 << 20;

bool ReadExactly(int fd, off_t at, void* bytes, std::size_t count)
{
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = pread(fd, static_cast<BYTE*>(bytes) + got, count - got, at + static_cast<off_t>(got));
        if (n <= 0)
            return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

DWORD BigU32(const BYTE* b) { return ReadU32(b, ByteOrder::Big); }

// The TIFF data from base on, size bytes, in the file or in joined; its header not read yet.
TiffIfd TiffData(off_t base, off_t size, std::shared_ptr<const std::vector<BYTE>> joined = nullptr)
{
    TiffIfd tiff;
    tiff.base = base;
    tiff.size = size;
    tiff.joined = std::move(joined);
    return tiff;
}

// count bytes at offset at of the TIFF data, wherever it lies; false for bytes past its end.
bool ReadTiff(int fd, const TiffIfd& tiff, off_t at, void* bytes, std::size_t count)
{
    if (at < 0 || at > tiff.size || tiff.size - at < static_cast<off_t>(count))
        return false;
    // An empty table's bytes may be no pointer at all.
    if (count == 0)
        return true;
    if (!tiff.joined)
        return ReadExactly(fd, tiff.base + at, bytes, count);
    std::memcpy(bytes, tiff.joined->data() + tiff.base + at, count);
    return true;
}

// The TIFF header at the start of the TIFF data *tiff locates: its byte order and first IFD.
bool TiffAt(int fd, TiffIfd* tiff)
{
    BYTE header[kTiffHeader];
    if (!ReadTiff(fd, *tiff, 0, header, sizeof header))
        return false;
    ByteOrder order = ByteOrder::Little;
    if (header[0] == 'M' && header[1] == 'M')
        order = ByteOrder::Big;
    else if (header[0] != 'I' || header[1] != 'I')
        return false;
    const WORD magic = ReadU16(header + 2, order);
    bool known = false;
    for (const WORD m : kTiffMagics)
        known = known || m == magic;
    if (!known)
        return false;
    tiff->order = order;
    tiff->offset = ReadU32(header + 4, order);
    tiff->present = true;
    return true;
}

// The entry with tag in the IFD; false when the IFD does not fit its TIFF data or has no such entry.
bool FindEntry(int fd, const TiffIfd& ifd, WORD tag, IfdEntry* found)
{
    BYTE countBytes[2];
    if (!ifd.present || !ReadTiff(fd, ifd, ifd.offset, countBytes, sizeof countBytes))
        return false;
    const DWORD count = ReadU16(countBytes, ifd.order);
    if ((ifd.size - ifd.offset - 2) / kIfdEntrySize < count)
        return false;
    std::vector<BYTE> table(kIfdEntrySize * count);
    if (!ReadTiff(fd, ifd, ifd.offset + off_t{sizeof countBytes}, table.data(), table.size()))
        return false;
    for (DWORD i = 0; i < count; ++i) {
        IfdEntry entry;
        entry.Decode(table.data() + kIfdEntrySize * i, ifd.order);
        if (entry.GetTag() == tag) {
            *found = entry;
            return true;
        }
    }
    return false;
}

RawExif FromIfd0(int fd, const TiffIfd& ifd0)
{
    return {PointedIfd(fd, ifd0, kTagExifIfdPointer), PointedIfd(fd, ifd0, kTagGpsInfoIfdPointer), ifd0};
}

// A box of an ISO base media file: its type and where its content lies.
struct Box {
    char type[4];
    off_t content;
    off_t end;
};

// The box at at, within a parent ending at end; false at the end or for a box that does not fit.
bool ReadBox(int fd, off_t at, off_t end, Box* box)
{
    BYTE head[kBoxHead + 8];
    if (end - at < static_cast<off_t>(kBoxHead) || !ReadExactly(fd, at, head, kBoxHead))
        return false;
    std::memcpy(box->type, head + 4, sizeof box->type);
    unsigned long long size = BigU32(head);
    box->content = at + static_cast<off_t>(kBoxHead);
    if (size == 1) {
        if (end - at < static_cast<off_t>(sizeof head) || !ReadExactly(fd, at + kBoxHead, head + kBoxHead, 8))
            return false;
        size = static_cast<unsigned long long>(BigU32(head + kBoxHead)) << 32 | BigU32(head + kBoxHead + 4);
        box->content += 8;
    } else if (size == 0) {
        size = static_cast<unsigned long long>(end - at);
    }
    if (size < static_cast<unsigned long long>(box->content - at) || size > static_cast<unsigned long long>(end - at))
        return false;
    box->end = at + static_cast<off_t>(size);
    return true;
}

bool IsType(const Box& box, const char* type) { return std::memcmp(box.type, type, sizeof box.type) == 0; }

// The first box of type among the children from at to end.
bool FindBox(int fd, off_t at, off_t end, const char* type, Box* found)
{
    Box box;
    while (ReadBox(fd, at, end, &box)) {
        if (IsType(box, type)) {
            *found = box;
            return true;
        }
        at = box.end;
    }
    return false;
}

RawExif FromCr3(int fd, off_t fileEnd)
{
    RawExif exif;
    Box moov;
    if (!FindBox(fd, 0, fileEnd, "moov", &moov))
        return exif;
    Box box;
    for (off_t at = moov.content; ReadBox(fd, at, moov.end, &box); at = box.end) {
        BYTE uuid[sizeof kCanonUuid];
        if (!IsType(box, "uuid") || box.end - box.content < static_cast<off_t>(sizeof uuid) ||
            !ReadExactly(fd, box.content, uuid, sizeof uuid) || std::memcmp(uuid, kCanonUuid, sizeof uuid) != 0)
            continue;
        const off_t children = box.content + static_cast<off_t>(sizeof uuid);
        Box cmt;
        if (FindBox(fd, children, box.end, "CMT1", &cmt)) {
            exif.ifd0 = TiffData(cmt.content, cmt.end - cmt.content);
            TiffAt(fd, &exif.ifd0);
        }
        if (FindBox(fd, children, box.end, "CMT2", &cmt)) {
            exif.exif = TiffData(cmt.content, cmt.end - cmt.content);
            TiffAt(fd, &exif.exif);
        }
        if (FindBox(fd, children, box.end, "CMT4", &cmt)) {
            exif.gps = TiffData(cmt.content, cmt.end - cmt.content);
            TiffAt(fd, &exif.gps);
        }
        break;
    }
    return exif;
}

// A number of size bytes (0, 4 or 8), big-endian, at *at, which moves past it; false past end.
bool ReadSized(int fd, off_t* at, off_t end, unsigned size, unsigned long long* value)
{
    BYTE bytes[8];
    if (size != 0 && size != 2 && size != 4 && size != 8)
        return false;
    if (end - *at < static_cast<off_t>(size) || !ReadExactly(fd, *at, bytes, size))
        return false;
    *value = 0;
    for (unsigned i = 0; i < size; ++i)
        *value = *value << 8 | bytes[i];
    *at += size;
    return true;
}

// The item id of HEIF's Exif item, from the item information box.
bool FindExifItem(int fd, const Box& iinf, unsigned long long* id)
{
    off_t at = iinf.content;
    unsigned long long version = 0;
    unsigned long long count = 0;
    if (!ReadSized(fd, &at, iinf.end, 4, &version) || !ReadSized(fd, &at, iinf.end, (version >> 24) == 0 ? 2 : 4, &count))
        return false;
    Box infe;
    for (; count > 0 && FindBox(fd, at, iinf.end, "infe", &infe); --count, at = infe.end) {
        off_t in = infe.content;
        unsigned long long infeVersion = 0;
        unsigned long long item = 0;
        unsigned long long protection = 0;
        BYTE type[4];
        if (!ReadSized(fd, &in, infe.end, 4, &infeVersion) || (infeVersion >> 24) < 2 ||
            !ReadSized(fd, &in, infe.end, (infeVersion >> 24) == 2 ? 2 : 4, &item) ||
            !ReadSized(fd, &in, infe.end, 2, &protection) || infe.end - in < 4 || !ReadExactly(fd, in, type, 4))
            continue;
        if (std::memcmp(type, "Exif", 4) == 0) {
            *id = item;
            return true;
        }
    }
    return false;
}

// The sizes iloc gives its offsets, lengths, base offsets and indexes.
bool IsFieldSize(unsigned size) { return size == 0 || size == 4 || size == 8; }

struct Extent {
    unsigned long long offset = 0;
    unsigned long long length = 0; // 0: to the end of the data it lies in
};

// Where an item's data lies: in the file (construction method 0) or in the meta box's idat (1).
struct ItemLocation {
    unsigned method = 0;
    unsigned long long base = 0;
    std::vector<Extent> extents;
};

// The location of item id, from the item location box.
bool FindItemLocation(int fd, const Box& iloc, unsigned long long id, ItemLocation* location)
{
    off_t at = iloc.content;
    unsigned long long head = 0;
    unsigned long long sizes = 0;
    unsigned long long count = 0;
    if (!ReadSized(fd, &at, iloc.end, 4, &head) || !ReadSized(fd, &at, iloc.end, 2, &sizes))
        return false;
    const unsigned version = static_cast<unsigned>(head >> 24);
    const unsigned offsetSize = static_cast<unsigned>(sizes >> 12 & 15);
    const unsigned lengthSize = static_cast<unsigned>(sizes >> 8 & 15);
    const unsigned baseSize = static_cast<unsigned>(sizes >> 4 & 15);
    const unsigned indexSize = version == 1 || version == 2 ? static_cast<unsigned>(sizes & 15) : 0;
    const unsigned idSize = version < 2 ? 2 : 4;
    if (version > 2 || !IsFieldSize(offsetSize) || !IsFieldSize(lengthSize) || !IsFieldSize(baseSize) ||
        !IsFieldSize(indexSize) || !ReadSized(fd, &at, iloc.end, idSize, &count))
        return false;
    const off_t extentSize = indexSize + offsetSize + lengthSize;
    // Every item takes bytes of the box, so a count larger than the box holds ends at its end.
    for (; count > 0; --count) {
        unsigned long long item = 0, method = 0, reference = 0, base = 0, extents = 0;
        if (!ReadSized(fd, &at, iloc.end, idSize, &item) || (version >= 1 && !ReadSized(fd, &at, iloc.end, 2, &method)) ||
            !ReadSized(fd, &at, iloc.end, 2, &reference) || !ReadSized(fd, &at, iloc.end, baseSize, &base) ||
            !ReadSized(fd, &at, iloc.end, 2, &extents))
            return false;
        if (item != id) {
            if (static_cast<unsigned long long>(iloc.end - at) < extents * static_cast<unsigned long long>(extentSize))
                return false;
            at += static_cast<off_t>(extents) * extentSize;
            continue;
        }
        location->method = static_cast<unsigned>(method & 15);
        location->base = base;
        // Data in another file is not read.
        if (location->method == 0 && reference != 0)
            return false;
        for (unsigned long long e = 0; e < extents; ++e) {
            unsigned long long index = 0;
            Extent extent;
            if (!ReadSized(fd, &at, iloc.end, indexSize, &index) ||
                !ReadSized(fd, &at, iloc.end, offsetSize, &extent.offset) ||
                !ReadSized(fd, &at, iloc.end, lengthSize, &extent.length))
                return false;
            location->extents.push_back(extent);
        }
        return !location->extents.empty();
    }
    return false;
}

// The item's data, its extents joined in order; false for data of another item (construction method
// 2), an extent past the data it lies in, or an item larger than kLargestExifItem.
bool JoinItem(int fd, const Box& meta, off_t fileEnd, const ItemLocation& location, std::vector<BYTE>* item)
{
    Box idat{};
    off_t begin = 0;
    off_t end = fileEnd;
    if (location.method == 1) {
        if (!FindBox(fd, meta.content + 4, meta.end, "idat", &idat))
            return false;
        begin = idat.content;
        end = idat.end;
    } else if (location.method != 0) {
        return false;
    }
    const auto room = static_cast<unsigned long long>(end - begin);
    for (const Extent& extent : location.extents) {
        if (location.base > room || extent.offset > room - location.base)
            return false;
        const unsigned long long start = location.base + extent.offset;
        const unsigned long long length = extent.length == 0 ? room - start : extent.length;
        if (length > room - start || length > kLargestExifItem - item->size())
            return false;
        const std::size_t used = item->size();
        item->resize(used + static_cast<std::size_t>(length));
        if (!ReadExactly(fd, begin + static_cast<off_t>(start), item->data() + used, static_cast<std::size_t>(length)))
            return false;
    }
    return true;
}

RawExif FromHeif(int fd, off_t fileEnd)
{
    Box meta, iinf, iloc;
    unsigned long long id = 0;
    ItemLocation location;
    std::vector<BYTE> item;
    // meta is a full box: its version and flags stand in front of its children.
    if (!FindBox(fd, 0, fileEnd, "meta", &meta) || meta.end - meta.content < 4 ||
        !FindBox(fd, meta.content + 4, meta.end, "iinf", &iinf) || !FindExifItem(fd, iinf, &id) ||
        !FindBox(fd, meta.content + 4, meta.end, "iloc", &iloc) || !FindItemLocation(fd, iloc, id, &location) ||
        !JoinItem(fd, meta, fileEnd, location, &item))
        return {};
    // The item starts with the offset of the TIFF header behind its own four bytes.
    constexpr std::size_t kHeaderOffset = 4;
    if (item.size() < kHeaderOffset || BigU32(item.data()) > item.size() - kHeaderOffset)
        return {};
    const off_t tiff = static_cast<off_t>(kHeaderOffset + BigU32(item.data()));
    const off_t size = static_cast<off_t>(item.size()) - tiff;
    TiffIfd ifd0 = TiffData(tiff, size, std::make_shared<const std::vector<BYTE>>(std::move(item)));
    return TiffAt(fd, &ifd0) ? FromIfd0(fd, ifd0) : RawExif{};
}

// A RAF's Exif: in the APP1 segment right behind the SOI of the JPEG it carries.
RawExif FromRaf(int fd, off_t fileEnd)
{
    BYTE pointer[8];
    BYTE head[4 + 2 + sizeof kExifHeader];
    if (!ReadExactly(fd, kRafJpegPointer, pointer, sizeof pointer))
        return {};
    const off_t jpeg = BigU32(pointer);
    if (jpeg > fileEnd || fileEnd - jpeg < static_cast<off_t>(sizeof head) || !ReadExactly(fd, jpeg, head, sizeof head) ||
        head[0] != 0xFF || head[1] != 0xD8 || head[2] != 0xFF || head[3] != 0xE1 ||
        std::memcmp(head + 6, kExifHeader, sizeof kExifHeader) != 0)
        return {};
    const off_t segment = head[4] << 8 | head[5];
    const off_t tiff = jpeg + static_cast<off_t>(sizeof head);
    const off_t size = std::min<off_t>(segment - 2 - static_cast<off_t>(sizeof kExifHeader), fileEnd - tiff);
    TiffIfd ifd0 = TiffData(tiff, size);
    return TiffAt(fd, &ifd0) ? FromIfd0(fd, ifd0) : RawExif{};
}

} // namespace

RawExif FindRawExif(int fd)
{
    struct stat info;
    BYTE head[16];
    if (fstat(fd, &info) != 0 || !ReadExactly(fd, 0, head, sizeof head))
        return {};
    TiffIfd ifd0 = TiffData(0, info.st_size);
    if (TiffAt(fd, &ifd0))
        return FromIfd0(fd, ifd0);
    if (std::memcmp(head + 4, "ftyp", 4) == 0)
        return std::memcmp(head + 8, "crx ", 4) == 0 ? FromCr3(fd, info.st_size) : FromHeif(fd, info.st_size);
    if (std::memcmp(head, kRafMagic.data(), kRafMagic.size()) == 0)
        return FromRaf(fd, info.st_size);
    return {};
}

TiffIfd PointedIfd(int fd, const TiffIfd& ifd, WORD tag)
{
    IfdEntry pointer;
    TiffIfd pointed;
    if (FindEntry(fd, ifd, tag, &pointer)) {
        pointed = ifd;
        pointed.offset = pointer.GetValue();
    }
    return pointed;
}

bool HasIfdEntry(int fd, const TiffIfd& ifd, WORD tag)
{
    IfdEntry entry;
    return FindEntry(fd, ifd, tag, &entry);
}

bool HoldsPosition(int fd, const TiffIfd& gps)
{
    return HasIfdEntry(fd, gps, kTagGpsLatitude) || HasIfdEntry(fd, gps, kTagGpsLongitude);
}

bool ReadIfdText(int fd, const TiffIfd& ifd, WORD tag, char* text, std::size_t capacity)
{
    IfdEntry entry;
    if (!FindEntry(fd, ifd, tag, &entry))
        return false;
    const DWORD count = entry.GetCount();
    if (entry.GetType() != kTypeAscii || count == 0 || count >= capacity)
        return false;
    if (count <= 4)
        std::memcpy(text, FileOrder32(entry.GetValue(), ifd.order), count);
    else if (!ReadTiff(fd, ifd, entry.GetValue(), text, count))
        return false;
    text[count] = 0;
    return true;
}
