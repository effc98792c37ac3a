// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/geotag/raw_builder.h"

#include <cstring>

namespace raw {

namespace {

// Builds small RAW and HEIF files in memory from a Description, with just enough structure for a
// reader to find the Exif and GPS data. Entries become IFDs through Ifd. These are either joined
// into one TIFF file or packed as TIFF blocks into the boxes of a CR3 or HEIF file. Offsets are
// stored in fields of fixed width, so a part has the same size whatever they hold. The TIFF and
// HEIF builders use this to measure a part with zeros in place of its offsets, work out where
// everything lies, and then build it again with the real ones.
struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    Bytes value; // in the file's order; up to 4 bytes stand in the entry
};

// Overwrites two bytes that must already be in b, and drops all but the low 16 bits of v. 42
// becomes 00 2A in big-endian order and 2A 00 in little-endian.
void Put16(Bytes& b, std::size_t at, std::uint32_t v, bool big)
{
    b[at] = static_cast<std::uint8_t>(big ? v >> 8 : v);
    b[at + 1] = static_cast<std::uint8_t>(big ? v : v >> 8);
}

void Put32(Bytes& b, std::size_t at, std::uint32_t v, bool big)
{
    // The shifts run 24, 16, 8, 0 for big-endian and 0, 8, 16, 24 for little-endian.
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (big ? 24 - 8 * i : 8 * i));
}

Bytes U32(std::uint32_t v, bool big)
{
    Bytes b(4);
    Put32(b, 0, v, big);
    return b;
}

Entry Ascii(std::uint16_t tag, const std::string& text)
{
    Bytes value(text.begin(), text.end());
    // TIFF counts the terminator: "N" has count 2 and stays in its entry, "Maker" has count 6 and
    // goes behind the table.
    value.push_back(0);
    return {tag, 2, static_cast<std::uint32_t>(value.size()), value};
}

// The IFD laid out at TIFF offset at, its values behind its table.
Bytes Ifd(const std::vector<Entry>& entries, std::uint32_t at, bool big)
{
    // A 2-byte count, 12 bytes for each entry and the 4-byte link to the next IFD. The buffer
    // starts out as zeros, so the link says that no IFD follows, and short values are padded
    // without further code.
    const std::size_t table = 2 + 12 * entries.size() + 4;
    Bytes b(table);
    Put16(b, 0, static_cast<std::uint32_t>(entries.size()), big);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const std::size_t p = 2 + 12 * i;
        Put16(b, p, e.tag, big);
        Put16(b, p + 2, e.type, big);
        Put32(b, p + 4, e.count, big);
        if (e.value.size() <= 4) {
            std::memcpy(b.data() + p + 8, e.value.data(), e.value.size());
        } else {
            // The size of b before the insert is where the value will start, so the offset must be
            // written first. One "Maker" entry at offset 8 has a table of 18 bytes and its text at
            // 26.
            Put32(b, p + 8, at + static_cast<std::uint32_t>(b.size()), big);
            b.insert(b.end(), e.value.begin(), e.value.end());
            // Keeps the next value on an even offset, as TIFF asks, provided that at is even too.
            if (b.size() % 2 != 0)
                b.push_back(0);
        }
    }
    return b;
}

Bytes Header(bool big, std::uint32_t firstIfd)
{
    Bytes b = {static_cast<std::uint8_t>(big ? 'M' : 'I'), static_cast<std::uint8_t>(big ? 'M' : 'I'), 0, 0, 0, 0, 0, 0};
    Put16(b, 2, 42, big);
    Put32(b, 4, firstIfd, big);
    return b;
}

// TIFF data whose only IFD is the one given: CR3 keeps each of its IFDs so.
Bytes OneIfdTiff(const std::vector<Entry>& entries, bool big)
{
    // The header takes 8 bytes, so the IFD starts at 8. Both calls must be given the same number,
    // or the offsets in the IFD point to the wrong place.
    Bytes tiff = Header(big, 8);
    const Bytes ifd = Ifd(entries, 8, big);
    tiff.insert(tiff.end(), ifd.begin(), ifd.end());
    return tiff;
}

std::vector<Entry> ExifEntries(const Description& d)
{
    // The entries must be added in ascending tag order, as Ifd does not sort them. Text has no
    // byte order, so none is passed in.
    std::vector<Entry> exif = {Ascii(0x9003, d.dateTimeOriginal)};
    if (!d.offsetTimeOriginal.empty())
        exif.push_back(Ascii(0x9011, d.offsetTimeOriginal));
    return exif;
}

std::vector<Entry> GpsEntries(const Description& d, bool big)
{
    std::vector<Entry> gps = {{0x0000, 1, 4, {2, 3, 0, 0}}};
    if (d.gpsPosition) {
        Bytes latitude;
        // Numerator and denominator in turn: 50/1, 12/1 and 0/1, which is 50 degrees 12 minutes.
        for (std::uint32_t n : {50u, 1u, 12u, 1u, 0u, 1u}) {
            const Bytes v = U32(n, big);
            latitude.insert(latitude.end(), v.begin(), v.end());
        }
        gps.push_back(Ascii(0x0001, "N"));
        gps.push_back({0x0002, 5, 3, latitude});
    }
    return gps;
}

// IFD0 with Make, the image's strip and the Exif (and GPS) pointers; the sensor data behind.
Bytes TiffRaw(const Description& d, bool big)
{
    const Bytes sensor(4096, 0x5A);
    auto ifd0Entries = [&](std::uint32_t strip, std::uint32_t exif, std::uint32_t gps) {
        std::vector<Entry> e = {Ascii(0x010F, "Maker"), {0x0111, 4, 1, U32(strip, big)},
                                {0x0117, 4, 1, U32(static_cast<std::uint32_t>(sensor.size()), big)},
                                {0x8769, 4, 1, U32(exif, big)}};
        if (d.gpsIfd || d.gpsPosition)
            e.push_back({0x8825, 4, 1, U32(gps, big)});
        return e;
    };
    // The first pass, with zeros for the offsets. Without a GPS pointer IFD0 has four entries, so
    // 2 + 48 + 4 bytes and 6 for "Maker" make 60, and the Exif IFD starts at 68.
    const std::uint32_t ifd0Size = static_cast<std::uint32_t>(Ifd(ifd0Entries(0, 0, 0), 8, big).size());
    const std::uint32_t exifAt = 8 + ifd0Size;
    const Bytes exif = Ifd(ExifEntries(d), exifAt, big);
    const std::uint32_t gpsAt = exifAt + static_cast<std::uint32_t>(exif.size());
    // The GPS IFD is laid out in any case. IFD0 points to it only when the description asks for
    // GPS data.
    const Bytes gps = Ifd(GpsEntries(d, big), gpsAt, big);
    const std::uint32_t stripAt = gpsAt + static_cast<std::uint32_t>(gps.size());
    Bytes file = Header(big, 8);
    // The parts must follow in the order in which their offsets were added up above.
    for (const Bytes& part : {Ifd(ifd0Entries(stripAt, exifAt, gpsAt), 8, big), exif, gps, sensor})
        file.insert(file.end(), part.begin(), part.end());
    return file;
}

Bytes Box(const char* type, const Bytes& content)
{
    Bytes b(8);
    // A box's size counts its own 8-byte header and is big-endian even where the TIFF data inside
    // are not.
    Put32(b, 0, static_cast<std::uint32_t>(8 + content.size()), true);
    std::memcpy(b.data() + 4, type, 4);
    b.insert(b.end(), content.begin(), content.end());
    return b;
}

Bytes Join(const std::vector<Bytes>& parts)
{
    Bytes b;
    for (const Bytes& p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

Bytes Cr3(const Description& d)
{
    const Bytes uuid = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0, 0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
    // Each CMT box with TIFF data has a header of its own, so the offsets in it count from the
    // start of that box's content and do not depend on where the box lies.
    std::vector<Bytes> cmt = {uuid, Box("CMT1", OneIfdTiff({Ascii(0x010F, "Maker")}, false)),
                              Box("CMT2", OneIfdTiff(ExifEntries(d), false)),
                              Box("CMT3", Bytes(32, 0))};
    if (d.gpsIfd || d.gpsPosition)
        cmt.push_back(Box("CMT4", OneIfdTiff(GpsEntries(d, false), false)));
    return Join({Box("ftyp", Join({{'c', 'r', 'x', ' '}, {0, 0, 0, 1}, {'c', 'r', 'x', ' ', 'i', 's', 'o', 'm'}})),
                 Box("moov", Join({Box("uuid", Join(cmt)), Box("trak", Bytes(24, 0))})),
                 Box("mdat", Bytes(2048, 0x33))});
}

// ftyp, meta (item information and locations, and idat when the layout says) and mdat holding an
// image item and, unless it is in idat, the Exif item.
Bytes Heif(const Description& d)
{
    Bytes tiff = Header(true, 8);
    auto ifd0 = [&](std::uint32_t exif, std::uint32_t gps) {
        std::vector<Entry> e = {Ascii(0x010F, "Maker"), {0x8769, 4, 1, U32(exif, true)}};
        if (d.gpsIfd || d.gpsPosition)
            e.push_back({0x8825, 4, 1, U32(gps, true)});
        return e;
    };
    const std::uint32_t exifAt = 8 + static_cast<std::uint32_t>(Ifd(ifd0(0, 0), 8, true).size());
    const Bytes exif = Ifd(ExifEntries(d), exifAt, true);
    const std::uint32_t gpsAt = exifAt + static_cast<std::uint32_t>(exif.size());
    tiff = Join({tiff, Ifd(ifd0(exifAt, gpsAt), 8, true), exif, Ifd(GpsEntries(d, true), gpsAt, true)});
    const Bytes image(1024, 0x77);
    // The Exif item starts with the distance from behind this 4-byte field to the TIFF header: 6,
    // to skip "Exif" and its two zeros.
    const Bytes item = Join({{0, 0, 0, 6}, {'E', 'x', 'i', 'f', 0, 0}, tiff});
    const HeifLayout& l = d.heif;

    // The Exif item's pieces, last first, each behind a filler, in mdat or idat.
    const Bytes filler(16, 0xEE);
    std::vector<Bytes> pieces;
    for (unsigned i = 0; i < l.extents; ++i) {
        // Computing both ends from the same formula leaves no gap and no overlap: 10 bytes in 3
        // extents are cut at 0, 3, 6 and 10.
        const std::size_t from = item.size() * i / l.extents;
        const std::size_t to = item.size() * (i + 1) / l.extents;
        pieces.emplace_back(item.begin() + static_cast<std::ptrdiff_t>(from), item.begin() + static_cast<std::ptrdiff_t>(to));
    }
    Bytes data;
    std::vector<std::uint64_t> pieceAt(pieces.size());
    // Writing the pieces backwards means that a reader has to follow the extent list, since
    // reading straight on gives them in the wrong order. pieceAt counts from the start of data,
    // and the filler puts the last piece at 16.
    for (std::size_t i = pieces.size(); i-- > 0;) {
        data.insert(data.end(), filler.begin(), filler.end());
        pieceAt[i] = data.size();
        data.insert(data.end(), pieces[i].begin(), pieces[i].end());
    }
    const bool inIdat = l.constructionMethod == 1;

    // Appends the low size bytes of v, big-endian. A size of 0 appends nothing, which is how the
    // optional iloc fields vanish.
    auto put = [](Bytes& b, std::uint64_t v, unsigned size) {
        for (unsigned i = size; i-- > 0;)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    auto infe = [&](std::uint32_t id, const char* type) {
        Bytes c = {static_cast<std::uint8_t>(l.infeVersion), 0, 0, 0};
        put(c, id, l.infeVersion == 2 ? 2 : 4);
        put(c, 0, 2);
        c.insert(c.end(), type, type + 4);
        c.push_back(0); // the item's name, empty
        return Box("infe", c);
    };
    Bytes iinfContent = {static_cast<std::uint8_t>(l.iinfVersion), 0, 0, 0};
    put(iinfContent, 2, l.iinfVersion == 0 ? 2 : 4);
    const Bytes iinf = Box("iinf", Join({iinfContent, infe(1, "hvc1"), infe(2, "Exif")}));
    // The image item in the file; the Exif item where the layout says, its offsets from the base.
    auto iloc = [&](std::uint64_t imageAt, std::uint64_t dataAt) {
        const unsigned idSize = l.ilocVersion < 2 ? 2 : 4;
        // Version 0 has no extent index, so its size is forced to 0 there, whatever the layout
        // says.
        const unsigned index = l.ilocVersion == 0 ? 0 : l.indexSize;
        Bytes c = {static_cast<std::uint8_t>(l.ilocVersion), 0, 0, 0,
                   static_cast<std::uint8_t>(l.offsetSize << 4 | l.lengthSize),
                   static_cast<std::uint8_t>(l.baseOffsetSize << 4 | index)};
        put(c, 2, idSize);
        auto entry = [&](std::uint32_t id, unsigned method, std::uint64_t base, const std::vector<std::uint64_t>& at,
                         const std::vector<std::uint64_t>& size) {
            put(c, id, idSize);
            if (l.ilocVersion >= 1)
                put(c, method, 2);
            put(c, 0, 2);
            put(c, base, l.baseOffsetSize);
            put(c, at.size(), 2);
            for (std::size_t e = 0; e < at.size(); ++e) {
                put(c, 0, index);
                // A reader adds the base to each offset, so it is taken off here.
                put(c, at[e] - base, l.offsetSize);
                put(c, size[e], l.lengthSize);
            }
        };
        entry(1, 0, 0, {imageAt}, {image.size()});
        const std::uint64_t start = inIdat ? 0 : dataAt;
        // The base is the position of the last piece, which lies first in the data behind one
        // filler. No other piece lies before it, so the difference above cannot go below 0.
        // Offsets into idat count from its content, hence a start of 0.
        const std::uint64_t base = l.baseOffsetSize > 0 ? start + filler.size() : 0;
        std::vector<std::uint64_t> at, size;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            at.push_back(start + pieceAt[i]);
            size.push_back(pieces[i].size());
        }
        entry(2, l.constructionMethod, base, at, size);
        return Box("iloc", c);
    };
    const Bytes ftyp = Box("ftyp", Join({{'h', 'e', 'i', 'c'}, {0, 0, 0, 0}, {'m', 'i', 'f', '1', 'h', 'e', 'i', 'c'}}));
    const Bytes hdlr = Box("hdlr", Join({Bytes(8, 0), {'p', 'i', 'c', 't'}, Bytes(13, 0)}));
    auto meta = [&](std::uint64_t imageAt, std::uint64_t dataAt) {
        // meta carries a version and flags ahead of its child boxes, which are the four zero
        // bytes.
        std::vector<Bytes> children = {{0, 0, 0, 0}, hdlr, iinf, iloc(imageAt, dataAt)};
        if (inIdat)
            children.push_back(Box("idat", data));
        return Box("meta", Join(children));
    };
    // meta is measured with zeros first. The 8 bytes are the header of mdat, whose content begins
    // with the image.
    const std::uint64_t imageAt = ftyp.size() + meta(0, 0).size() + 8;
    const std::uint64_t dataAt = imageAt + image.size();
    return Join({ftyp, meta(imageAt, dataAt), Box("mdat", inIdat ? image : Join({image, data}))});
}

} // namespace

Bytes Build(const Description& d)
{
    switch (d.container) {
    case Container::TiffLittle:
        return TiffRaw(d, false);
    case Container::TiffBig:
        return TiffRaw(d, true);
    case Container::Cr3:
        return Cr3(d);
    case Container::Heif:
        break;
    }
    // Heif leaves the switch and returns here, so the function ends in a return. With no default
    // label, compilers that check enum switches can point out a container that is not handled.
    return Heif(d);
}

} // namespace raw
