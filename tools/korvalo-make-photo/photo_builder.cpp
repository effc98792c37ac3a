// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/korvalo-make-photo/photo_builder.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace photo {

namespace {

using Bytes = std::vector<std::uint8_t>;

void Append(Bytes& out, std::initializer_list<std::uint8_t> bytes)
{
    for (const std::uint8_t b : bytes)
        out.push_back(b);
}

// JPEG lengths and dimensions are big-endian whatever byte order the TIFF data inside uses.
void AppendBig16(Bytes& out, std::size_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void AppendSegment(Bytes& out, std::uint8_t marker, const Bytes& payload)
{
    // The length field counts its own two bytes but not the marker, so a payload can have at most
    // 65533 bytes.
    if (payload.size() + 2 > 0xFFFF)
        throw std::length_error("JPEG segment too long");
    Append(out, {0xFF, marker});
    AppendBig16(out, payload.size() + 2);
    out.insert(out.end(), payload.begin(), payload.end());
}

// The TIFF data of the APP1 segment under construction, in its byte order.
class Tiff {
public:
    explicit Tiff(bool big) : big(big) {}

    std::size_t Size() const { return data.size(); }
    const Bytes& Data() const { return data; }
    // The reference is good only until the data next grows, as a vector may move its bytes.
    // Positions stay valid, which is why the code keeps offsets and not pointers into the data.
    std::uint8_t& At(std::size_t at) { return data[at]; }

    // Overwrites two bytes that must already exist, keeping the low 16 bits of value: 42 becomes
    // 00 2A in big-endian order and 2A 00 in little-endian.
    void Put16(std::size_t at, std::uint32_t value)
    {
        data[at + (big ? 1 : 0)] = static_cast<std::uint8_t>(value);
        data[at + (big ? 0 : 1)] = static_cast<std::uint8_t>(value >> 8);
    }
    void Put32(std::size_t at, std::uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            data[at + (big ? 3 - i : i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    // Adds zeroed bytes and returns where they begin, so a caller can reserve a table and fill it
    // in later.
    std::size_t Grow(std::size_t count)
    {
        const std::size_t at = data.size();
        data.resize(at + count, 0);
        return at;
    }
    // TIFF wants offsets on even positions; an odd size gets one zero byte and an even size none.
    void Align() { Grow(data.size() % 2); }
    // Padding only goes forward; being exactly at the offset already is fine.
    void PadTo(std::size_t offset)
    {
        if (data.size() > offset)
            throw std::invalid_argument("requested offset lies inside earlier data");
        Grow(offset - data.size());
    }
    std::size_t AppendBytes(const Bytes& bytes)
    {
        Align();
        const std::size_t at = data.size();
        data.insert(data.end(), bytes.begin(), bytes.end());
        return at;
    }

    // A field's value bytes in this order.
    Bytes Encode(const Field& field) const
    {
        // Given bytes win over numbers and are copied as they are, in either byte order. Contents
        // with an order of their own, such as a maker note, must be encoded before they get here.
        if (!field.bytes.empty() || field.numbers.empty())
            return field.bytes;
        // Everything numeric other than kShort is written as 4-byte values, a rational being two
        // of them, so a kByte field has to bring bytes and not numbers.
        const std::size_t width = field.type == kShort ? 2 : 4;
        Bytes out(field.numbers.size() * width);
        for (std::size_t i = 0; i < field.numbers.size(); ++i)
            for (std::size_t b = 0; b < width; ++b)
                out[i * width + (big ? width - 1 - b : b)] = static_cast<std::uint8_t>(field.numbers[i] >> (8 * b));
        return out;
    }

private:
    bool big;
    Bytes data;
};

// TIFF counts values, not bytes: the six numbers of a GPS latitude are 3 rationals. Text counts
// its bytes, including the zero that Ascii appends.
std::uint32_t Count(const Field& field)
{
    if (field.type == kRational || field.type == kSRational)
        return static_cast<std::uint32_t>(field.numbers.size() / 2);
    if (field.type == kShort || field.type == kLong)
        return static_cast<std::uint32_t>(field.numbers.size());
    return static_cast<std::uint32_t>(field.bytes.size());
}

// A value waiting to be written behind IFD1: which entry must then point to it, and which layout
// slot, if any, must learn its offset. The slot is a pointer into a vector, so that vector must
// neither be resized nor go away before Build has written the queue.
struct Late {
    std::size_t entry;
    Bytes bytes;
    std::uint32_t* offset;
};

// One IFD at the end of the TIFF data: the table, then the values that do not fit their entry,
// except those asked to lie behind IFD1, which are queued. Returns each field's entry position.
std::vector<std::size_t> PutIfd(Tiff& tiff, const std::vector<Field>& fields, std::vector<std::uint32_t>* offsets,
                                std::vector<Late>& late)
{
    tiff.Align();
    // Two bytes of count, 12 per entry and 4 for the offset of the next IFD: nine fields take 114
    // bytes. The next offset stays 0, which ends the chain, unless Build fills it in.
    const std::size_t start = tiff.Grow(2 + 12 * fields.size() + 4);
    tiff.Put16(start, static_cast<std::uint32_t>(fields.size()));
    std::vector<std::size_t> entries;
    if (offsets)
        offsets->assign(fields.size(), 0);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::size_t entry = start + 2 + 12 * i;
        entries.push_back(entry);
        tiff.Put16(entry, fields[i].tag);
        tiff.Put16(entry + 2, fields[i].type);
        tiff.Put32(entry + 4, Count(fields[i]));
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Bytes value = tiff.Encode(fields[i]);
        std::uint32_t* slot = offsets ? &(*offsets)[i] : nullptr;
        // A value of up to 4 bytes lives in the entry itself, starting at its first byte, so a
        // big-endian short 1 reads 00 01 00 00. This holds even for a field marked behindIfd1, and
        // its slot in offsets stays 0.
        if (value.size() <= 4) {
            for (std::size_t b = 0; b < value.size(); ++b)
                tiff.At(entries[i] + 8 + b) = value[b];
        } else if (fields[i].behindIfd1) {
            late.push_back({entries[i], value, slot});
        } else {
            const std::size_t at = tiff.AppendBytes(value);
            tiff.Put32(entries[i] + 8, static_cast<std::uint32_t>(at));
            if (slot)
                *slot = static_cast<std::uint32_t>(at);
        }
    }
    return entries;
}

// This works only if start is where the table really begins. PutIfd moves an odd position up by
// one, so the IFD0 offset passed here has to be even.
std::size_t NextIfdField(const std::vector<Field>& fields, std::size_t start)
{
    return start + 2 + 12 * fields.size();
}

// Adds a pointer field in tag order and returns its index.
std::size_t InsertPointer(std::vector<Field>& fields, std::uint16_t tag)
{
    // Inserting before the first larger tag keeps the table ascending, as TIFF requires, provided
    // the fields were sorted to begin with. The 0 is a placeholder until the target's position is
    // known, and the index of every field behind the new one goes up by one.
    const auto at = std::find_if(fields.begin(), fields.end(), [tag](const Field& f) { return f.tag > tag; });
    const auto inserted = fields.insert(at, Long(tag, 0));
    return static_cast<std::size_t>(inserted - fields.begin());
}

// Drops the builder's pointer from a list of per-field offsets so it lines up with the description.
void DropIndex(std::vector<std::uint32_t>& offsets, std::size_t index)
{
    offsets.erase(offsets.begin() + static_cast<std::ptrdiff_t>(index));
}

} // namespace

Field Ascii(std::uint16_t tag, const std::string& text)
{
    Field f{tag, kAscii, {}, Bytes(text.begin(), text.end())};
    f.bytes.push_back(0);
    return f;
}

Field Short(std::uint16_t tag, std::uint32_t value) { return Field{tag, kShort, {value}, {}}; }

Field Long(std::uint16_t tag, std::uint32_t value) { return Field{tag, kLong, {value}, {}}; }

Field Rational(std::uint16_t tag, std::uint32_t numerator, std::uint32_t denominator)
{
    return Field{tag, kRational, {numerator, denominator}, {}};
}

Field SRational(std::uint16_t tag, std::int32_t numerator, std::int32_t denominator)
{
    // The cast keeps the two's complement bits, so Encode can write signed and unsigned rationals
    // alike.
    return Field{tag, kSRational, {static_cast<std::uint32_t>(numerator), static_cast<std::uint32_t>(denominator)}, {}};
}

Field Undefined(std::uint16_t tag, const std::string& bytes)
{
    return Field{tag, kUndefined, {}, Bytes(bytes.begin(), bytes.end())};
}

Field Behind(Field field)
{
    field.behindIfd1 = true;
    return field;
}

Field PrintIm()
{
    // The literal is split because \0 directly followed by 0300 would be read as the octal escape
    // \003 and two zeros. The explicit length, 8 + 4 + 4 = 16, keeps the embedded zero bytes.
    return Undefined(0xC4A5, std::string("PrintIM\0" "0300\0\0\0\0", 16));
}

// The fields are listed in ascending tag order, which InsertPointer relies on. The pointers to
// other IFDs are left out, since Build adds them from the flags.
Description CameraPhoto()
{
    Description d;
    d.ifd0 = {
        Ascii(0x010F, "Korvalo"),
        Ascii(0x0110, "KV-100"),
        Short(0x0112, 1),
        Rational(0x011A, 72, 1),
        Rational(0x011B, 72, 1),
        Short(0x0128, 2),
        Ascii(0x0131, "mkphoto"),
        Ascii(0x0132, "2024:05:17 10:15:30"),
        Short(0x0213, 1),
    };
    d.exif = {
        Rational(0x829A, 1, 125),
        Rational(0x829D, 28, 10),
        Short(0x8822, 2),
        Short(0x8827, 100),
        Undefined(0x9000, "0230"),
        Ascii(0x9003, "2024:05:17 10:15:30"),
        Ascii(0x9004, "2024:05:17 10:15:30"),
        Undefined(0x9101, std::string("\x01\x02\x03\x00", 4)),
        SRational(0x9201, 7, 1),
        Rational(0x9202, 3, 1),
        Short(0x9207, 5),
        Short(0x9209, 0),
        Rational(0x920A, 50, 10),
        Undefined(0x927C, std::string("KORVALO\0maker note of the fixture camera", 40)),
        Undefined(0x9286, std::string("ASCII\0\0\0fixture photo", 21)),
        Undefined(0xA000, "0100"),
        Short(0xA001, 1),
        Long(0xA002, 64),
        Long(0xA003, 48),
    };
    d.interopIfd = true;
    return d;
}

// Only 0x9003 takes the given time; 0x0132 and 0x9004 keep the camera photo's own. With an empty
// zone no 0x9011 field is written.
Description CameraPhotoTakenAt(const std::string& cameraTime, const std::string& zone)
{
    Description d = CameraPhoto();
    for (Field& f : d.exif)
        if (f.tag == 0x9003)
            f = Ascii(0x9003, cameraTime);
    if (!zone.empty()) {
        d.exif.push_back(Ascii(0x9011, zone));
        // 0x9011 was added at the end but belongs between 0x9004 and 0x9101, so the list is sorted
        // again.
        std::sort(d.exif.begin(), d.exif.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
    }
    return d;
}

std::vector<std::uint8_t> BaselineJpeg(int width, int height)
{
    Bytes out;
    Append(out, {0xFF, 0xD8});
    Bytes dqt(65, 1);
    dqt[0] = 0x00;
    AppendSegment(out, 0xDB, dqt);
    Bytes sof{8};
    // The frame header wants the height before the width. The four bytes after them describe one
    // component, number 1, without subsampling, using quantization table 0.
    AppendBig16(sof, static_cast<std::size_t>(height));
    AppendBig16(sof, static_cast<std::size_t>(width));
    Append(sof, {1, 1, 0x11, 0});
    AppendSegment(out, 0xC0, sof);
    // One code each: DC category 0 and AC end-of-block, both the 1-bit code 0.
    for (std::uint8_t table : {0x00, 0x10}) {
        // A Huffman table is one byte of class and number, 16 counts of codes by length, and then
        // the symbols. A single count of 1 at length 1 makes symbol 0 the one-bit code; 0x00 is
        // the DC table and 0x10 the AC table.
        Bytes dht(17, 0);
        dht[0] = table;
        dht[1] = 1;
        dht.push_back(0x00);
        AppendSegment(out, 0xC4, dht);
    }
    AppendSegment(out, 0xDA, Bytes{1, 1, 0x00, 0, 63, 0});
    // Every block is DC difference 0 then end-of-block: two zero bits; the last byte is padded with ones.
    const std::size_t blocks = static_cast<std::size_t>((width + 7) / 8) * static_cast<std::size_t>((height + 7) / 8);
    // Sizes are rounded up to whole 8 x 8 blocks. A 16 x 16 image has 4 blocks, 8 bits and so one
    // zero byte; 24 x 8 has 3 blocks, 6 bits, and the last byte is 0xFF >> 6 = 0x03. As the bit
    // count is even, that byte is at most 0x3F, never an FF that would need stuffing.
    const std::size_t bits = 2 * blocks;
    out.insert(out.end(), bits / 8, 0x00);
    if (bits % 8 != 0)
        out.push_back(static_cast<std::uint8_t>(0xFF >> (bits % 8)));
    Append(out, {0xFF, 0xD9});
    return out;
}

Description CanonPhoto(bool bigEndian, bool makerNoteBehindIfd1)
{
    // No header and no start of its own: the note begins directly with its table, and its offsets
    // count from the start of the TIFF data.
    return MakerNotePhoto(bigEndian, makerNoteBehindIfd1, "Canon", "", false);
}

// The note holds offsets that may depend on where it lands in the TIFF data, which only Build
// knows. So the photo is built once with a provisional note to learn the position, and the note is
// then made again for that position.
Description MakerNotePhoto(bool bigEndian, bool makerNoteBehindIfd1, const std::string& make, const std::string& header,
                           bool ownStart, bool footer, bool preview)
{
    Description d = CameraPhoto();
    d.bigEndian = bigEndian;
    for (Field& f : d.ifd0)
        if (f.tag == 0x010F)
            f = Ascii(0x010F, make);
    const Bytes jpeg = Thumbnail();
    const std::string strings[] = {"Firmware Version 1.00",
                                   preview ? std::string(jpeg.begin(), jpeg.end()) : "Korvalo fixture owner"};
    const std::uint16_t tags[] = {0x0007, static_cast<std::uint16_t>(preview ? 0x2000 : 0x0009)};
    const std::uint16_t types[] = {kAscii, static_cast<std::uint16_t>(preview ? kUndefined : kAscii)};
    // at: the note's own TIFF offset; its entries count from there plus the header, or from the note.
    const auto note = [&](std::uint32_t at) {
        Tiff table(bigEndian);
        table.Grow(kCanonNoteTable);
        table.Put16(0, 2);
        // With the note at 500 and a header of 10 bytes, the first value is at 510 +
        // kCanonNoteTable, or at 10 + kCanonNoteTable when offsets count from the note. The second
        // follows without padding.
        std::uint32_t value = (ownStart ? 0 : at) + static_cast<std::uint32_t>(header.size() + kCanonNoteTable);
        for (std::size_t i = 0; i < 2; ++i) {
            const std::size_t entry = 2 + 12 * i;
            const auto length = static_cast<std::uint32_t>(strings[i].size() + (types[i] == kAscii ? 1 : 0));
            table.Put16(entry, tags[i]);
            table.Put16(entry + 2, types[i]);
            table.Put32(entry + 4, length);
            table.Put32(entry + 8, value);
            value += length;
        }
        std::string bytes = header;
        bytes.append(table.Data().begin(), table.Data().end());
        for (std::size_t i = 0; i < 2; ++i)
            bytes.append(strings[i].c_str(), strings[i].size() + (types[i] == kAscii ? 1 : 0));
        // The footer has the shape of a TIFF header: byte order, 42, and the offset the note was
        // written for. A reader can compare that with where it finds the note.
        if (footer) {
            Tiff end(bigEndian);
            end.Grow(8);
            end.At(0) = end.At(1) = bigEndian ? 'M' : 'I';
            end.Put16(2, 42);
            end.Put32(4, at);
            bytes.append(end.Data().begin(), end.Data().end());
        }
        Field field = Undefined(0x927C, bytes);
        // Undefined returns a fresh field, so the flag has to be set each time; otherwise the
        // trial build and the final one would put the note in different places.
        field.behindIfd1 = makerNoteBehindIfd1;
        return field;
    };
    std::size_t index = 0;
    // The search has no end test: it relies on CameraPhoto listing a 0x927C field.
    while (d.exif[index].tag != 0x927C)
        ++index;
    // Where the note lands depends only on its length, which its offsets do not change.
    Layout placed;
    d.exif[index] = note(0);
    Build(d, &placed);
    // Build takes its own interoperability pointer out of exifValues, so index means the same
    // field there as in d.exif.
    d.exif[index] = note(placed.exifValues[index]);
    return d;
}

std::vector<std::uint8_t> Thumbnail()
{
    return BaselineJpeg(16, 16);
}

// IFDs are laid down one after another, each pointer to one being filled in once its position is
// known. Then come the queued values, and the finished TIFF data is wrapped in APP1 ahead of the
// image. The layout is reset first, so one reused by the caller keeps nothing from before.
std::vector<std::uint8_t> Build(const Description& description, Layout* layout)
{
    Layout local;
    Layout& l = layout ? *layout : local;
    l = Layout{};
    Tiff tiff(description.bigEndian);
    std::vector<Late> late;

    // Reserves the 8-byte header and any gap before IFD0 in one go; the offset must be at least 8
    // because the next three lines write bytes 0 to 7.
    tiff.Grow(description.ifd0Offset);
    tiff.At(0) = tiff.At(1) = description.bigEndian ? 'M' : 'I';
    tiff.Put16(2, 42);
    tiff.Put32(4, description.ifd0Offset);

    std::vector<Field> ifd0 = description.ifd0;
    // An index equal to the list's size means that no pointer was inserted. Inserting a pointer
    // shifts what lies behind it, so the indexes hold because the sub-IFD and Exif tags go in
    // ascending order, and the GPS step corrects exifIndex if needed.
    std::size_t exifIndex = ifd0.size();
    std::size_t gpsIndex = ifd0.size();
    std::size_t subIndex = ifd0.size();
    if (description.subIfd)
        subIndex = InsertPointer(ifd0, 0x014A);
    if (description.exifIfd)
        exifIndex = InsertPointer(ifd0, 0x8769);
    if (description.gpsIfd) {
        gpsIndex = InsertPointer(ifd0, 0x8825);
        if (description.exifIfd && gpsIndex <= exifIndex)
            ++exifIndex;
    }
    const std::vector<std::size_t> ifd0Entries = PutIfd(tiff, ifd0, &l.ifd0Values, late);
    const std::size_t ifd0Next = NextIfdField(ifd0, description.ifd0Offset);
    // The count includes the inserted pointers, as does exifCount below, so both match the tables
    // in the file and not the description's lists.
    l.ifd0Count = static_cast<std::uint32_t>(ifd0.size());

    std::vector<Field> exif = description.exif;
    std::size_t interopIndex = exif.size();
    std::vector<std::size_t> exifEntries;
    if (description.exifIfd) {
        if (description.interopIfd)
            interopIndex = InsertPointer(exif, 0xA005);
        if (description.exifIfdOffset != 0)
            tiff.PadTo(description.exifIfdOffset);
        // PutIfd would align anyway, but the position is recorded before that call; without this
        // line an odd size would make the pointer one byte short.
        tiff.Align();
        l.exifIfd = static_cast<std::uint32_t>(tiff.Size());
        l.exifCount = static_cast<std::uint32_t>(exif.size());
        tiff.Put32(ifd0Entries[exifIndex] + 8, l.exifIfd);
        exifEntries = PutIfd(tiff, exif, &l.exifValues, late);
    }

    std::vector<Field> interop = {Ascii(0x0001, "R98"), Undefined(0x0002, "0100")};
    interop.insert(interop.end(), description.interopExtra.begin(), description.interopExtra.end());
    // Runs either right after the Exif IFD or at the very end, behind the queued values. It
    // patches an Exif entry, so it may only be called once exifEntries has been filled.
    auto putInterop = [&] {
        tiff.Align();
        l.interopIfd = static_cast<std::uint32_t>(tiff.Size());
        tiff.Put32(exifEntries[interopIndex] + 8, l.interopIfd);
        PutIfd(tiff, interop, nullptr, late);
    };
    if (description.exifIfd && description.interopIfd && !description.interopBehindIfd1)
        putInterop();

    if (description.subIfd) {
        tiff.Align();
        tiff.Put32(ifd0Entries[subIndex] + 8, static_cast<std::uint32_t>(tiff.Size()));
        const Bytes preview = Thumbnail();
        const std::vector<Field> sub = {Long(0x00FE, 1), Short(0x0103, 6), Long(0x0201, 0),
                                        Long(0x0202, static_cast<std::uint32_t>(preview.size()))};
        const std::vector<std::size_t> subEntries = PutIfd(tiff, sub, nullptr, late);
        // Entry 2 is 0x0201, the offset of the JPEG data, so this index is tied to the order of
        // the list above.
        tiff.Put32(subEntries[2] + 8, static_cast<std::uint32_t>(tiff.AppendBytes(preview)));
    }

    if (description.gpsIfd) {
        tiff.Align();
        l.gpsIfd = static_cast<std::uint32_t>(tiff.Size());
        tiff.Put32(ifd0Entries[gpsIndex] + 8, l.gpsIfd);
        // Without gpsPosition the IFD holds only the version and the N reference, no latitude.
        // With it, the three rationals 52/1, 31/1 and 0/1 are 52 degrees 31 minutes north.
        std::vector<Field> gps = {Field{0x0000, kByte, {}, {2, 2, 0, 0}}, Ascii(0x0001, "N")};
        if (description.gpsPosition)
            gps.push_back(Field{0x0002, kRational, {52, 1, 31, 1, 0, 1}, {}});
        PutIfd(tiff, gps, nullptr, late);
    }

    if (description.ifd1) {
        if (description.ifd1Offset != 0)
            tiff.PadTo(description.ifd1Offset);
        tiff.Align();
        l.ifd1 = static_cast<std::uint32_t>(tiff.Size());
        // Fills in the next-IFD field at the end of IFD0's table; without an IFD1 it stays 0 and
        // the chain ends there.
        tiff.Put32(ifd0Next, l.ifd1);
        if (description.stripThumbnail) {
            // 4 x 4 RGB pixels in two strips of two rows each.
            const std::vector<Field> ifd1 = {
                Long(0x0100, 4), Long(0x0101, 4), Field{0x0102, kShort, {8, 8, 8}, {}}, Short(0x0103, 1),
                Short(0x0106, 2), Field{0x0111, kLong, {0, 0}, {}}, Short(0x0115, 3), Long(0x0116, 2),
                Field{0x0117, kLong, {24, 24}, {}}, Rational(0x011A, 72, 1), Rational(0x011B, 72, 1), Short(0x0128, 2),
            };
            std::vector<std::uint32_t> values;
            PutIfd(tiff, ifd1, &values, late);
            Bytes strip(24);
            for (std::size_t i = 0; i < strip.size(); ++i)
                strip[i] = static_cast<std::uint8_t>(i * 10);
            const std::size_t first = tiff.AppendBytes(strip);
            const std::size_t second = tiff.AppendBytes(strip);
            // The two strip offsets take 8 bytes, so they lie outside the entry, and values[5] is
            // where, 5 being the place of 0x0111 in the list. Each strip is 4 pixels x 2 rows x 3
            // bytes = 24, an even size, so no padding comes between them and they form one run of
            // 48 bytes.
            tiff.Put32(values[5], static_cast<std::uint32_t>(first));
            tiff.Put32(values[5] + 4, static_cast<std::uint32_t>(second));
            l.thumbnail = static_cast<std::uint32_t>(first);
            l.thumbnailLength = 48;
        }
    }
    if (description.ifd1 && !description.stripThumbnail) {
        const Bytes thumbnail = Thumbnail();
        const std::vector<Field> ifd1 = {
            Short(0x0103, 6),
            Rational(0x011A, 72, 1),
            Rational(0x011B, 72, 1),
            Short(0x0128, 2),
            Long(0x0201, 0),
            Long(0x0202, static_cast<std::uint32_t>(thumbnail.size())),
        };
        const std::vector<std::size_t> ifd1Entries = PutIfd(tiff, ifd1, nullptr, late);
        l.thumbnail = static_cast<std::uint32_t>(tiff.AppendBytes(thumbnail));
        l.thumbnailLength = static_cast<std::uint32_t>(thumbnail.size());
        // Entry 4 is 0x0201 in the list above; its offset can be set only now that the thumbnail
        // has been placed.
        tiff.Put32(ifd1Entries[4] + 8, l.thumbnail);
    }

    // This must come before the DropIndex calls: the queued slots point into the layout's vectors,
    // and erasing an element would shift the ones behind it.
    for (Late& value : late) {
        const std::size_t at = tiff.AppendBytes(value.bytes);
        tiff.Put32(value.entry + 8, static_cast<std::uint32_t>(at));
        if (value.offset)
            *value.offset = static_cast<std::uint32_t>(at);
    }
    if (description.exifIfd && description.interopIfd && description.interopBehindIfd1)
        putInterop();

    if (description.exifIfd && description.interopIfd)
        DropIndex(l.exifValues, interopIndex);
    // The later of the two pointers goes first so that the earlier one keeps its index.
    if (description.exifIfd && (!description.gpsIfd || exifIndex > gpsIndex))
        DropIndex(l.ifd0Values, exifIndex);
    if (description.gpsIfd)
        DropIndex(l.ifd0Values, gpsIndex);
    if (description.exifIfd && description.gpsIfd && exifIndex < gpsIndex)
        DropIndex(l.ifd0Values, exifIndex);

    // The APP1 length counts itself, the Exif header and the TIFF data.
    if (description.app1Length != 0) {
        if (description.app1Length < 8)
            throw std::invalid_argument("APP1 length too small");
        // Two length bytes and the six of the Exif header make 8, so a length of 65535 pads the
        // TIFF data to 65527. Checking for less than 8 first keeps the subtraction from wrapping;
        // data that is already longer makes PadTo throw.
        tiff.PadTo(description.app1Length - 8);
    }
    l.app1Length = static_cast<std::uint32_t>(8 + tiff.Size());

    Bytes out;
    Append(out, {0xFF, 0xD8});
    if (description.app0First)
        AppendSegment(out, 0xE0, Bytes{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    Bytes app1{'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.Data().begin(), tiff.Data().end());
    // With exifBlock off the TIFF data is still built and described in the layout, but it is not
    // part of the returned file.
    if (description.exifBlock)
        AppendSegment(out, 0xE1, app1);

    const Bytes image = BaselineJpeg(description.width, description.height);
    // The image comes with its own start and end markers, two bytes each; they are cut off because
    // this function writes the file's own.
    out.insert(out.end(), image.begin() + 2, image.end() - 2);
    // Fill bytes (FF) may stand in front of any marker: they bring the file to its size while
    // every reader still sees the same segments.
    if (out.size() + 2 < description.fileSize)
        out.resize(description.fileSize - 2, 0xFF);
    // The fill stops two bytes short of fileSize, so the end marker brings the file to exactly
    // that size. A photo that is already as long or longer is not cut.
    Append(out, {0xFF, 0xD9});
    return out;
}

bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // too, because buffered bytes may fail to reach the disk only at that point.
    return std::fclose(file) == 0 && written;
}

} // namespace photo
