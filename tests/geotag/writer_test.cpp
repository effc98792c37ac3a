// The single-pass rewrite: the destination's bytes, the log lines of every refusal, and the faults
// the writer must not have (offsets behind the insertion point, the thumbnail, full disks, read
// errors, writing over its own source).
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "geotag/exif_gps_writer.h"
#include "geotag/gps_ifd.h"
#include "geotag/ifd_entry.h"
#include "settings/app_config.h"
#include "tests/geotag/geotag_test_support.h"

namespace {

using namespace geotag_test;
using Lines = std::vector<std::string>;

ByteOrder OrderOf(bool big)
{
    return big ? ByteOrder::Big : ByteOrder::Little;
}

IfdEntry EntryAt(const Bytes& bytes, std::size_t at, ByteOrder order)
{
    IfdEntry entry;
    entry.Decode(bytes.data() + at, order);
    return entry;
}

// count entries of a table: offset-valued ones (and the position entry given) moved by delta, the
// others byte for byte.
void ExpectEntriesMoved(const Bytes& source, std::size_t from, const Bytes& destination, std::size_t to,
                        std::size_t count, ByteOrder order, std::uint32_t delta, WORD positionTag = 0)
{
    for (std::size_t i = 0; i < count; ++i) {
        const IfdEntry before = EntryAt(source, from + 12 * i, order);
        const IfdEntry after = EntryAt(destination, to + 12 * i, order);
        SCOPED_TRACE(testing::Message() << "entry " << i << " tag 0x" << std::hex << before.GetTag());
        EXPECT_EQ(Slice(source, from + 12 * i, from + 12 * i + 8), Slice(destination, to + 12 * i, to + 12 * i + 8));
        if (before.ValueIsOffset() || before.GetTag() == positionTag)
            EXPECT_EQ(before.GetValue() + delta, after.GetValue());
        else
            EXPECT_EQ(Slice(source, from + 12 * i + 8, from + 12 * i + 12), Slice(destination, to + 12 * i + 8, to + 12 * i + 12));
    }
}

struct LayoutCase {
    const char* name;
    bool big;
    bool ifd1;
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReferenceLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(ReferenceLayoutTest, DestinationLayout)
{
    const LayoutCase& p = GetParam();
    const ByteOrder order = OrderOf(p.big);
    photo::Layout layout;
    const Bytes source = photo::Build(ReferencePhoto(p.big, p.ifd1), &layout);
    ASSERT_EQ(6000u, layout.app1Length);
    ASSERT_EQ(10u, layout.ifd0Count);
    ASSERT_EQ(200u, layout.exifIfd);
    ASSERT_EQ(20u, layout.exifCount);
    ASSERT_EQ(p.ifd1 ? 900u : 0u, layout.ifd1);
    ASSERT_EQ(134u, layout.ifd0Values[0]);

    TempDir dir;
    const std::string from = Write(dir, "IMG_0001.JPG", source);
    const WriteResult written = WritePhoto(from, dir.File("tagged.jpg"));
    ASSERT_EQ(1, written.result);
    EXPECT_EQ((Lines{"length of App1 data = 6000", p.big ? "Tiff big endian" : "Tiff little endian",
                     "number of 0th IFD fields = 10", "Exif IFD found at 200",
                     p.ifd1 ? "offset to next IFD = 900" : "offset to next IFD = 0", "destination file written succeed"}),
              written.log);
    EXPECT_EQ(source, ReadBytes(from)) << "the source is only read";

    const Bytes d = ReadBytes(dir.File("tagged.jpg"));
    ASSERT_EQ(source.size() + 158, d.size());
    const std::uint32_t P = p.ifd1 ? 912 : 6004;
    EXPECT_EQ((Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x18, 0x0E}), Slice(d, 0, 6));
    EXPECT_EQ(Slice(source, 6, 20), Slice(d, 6, 20));
    EXPECT_EQ(11u, U16At(d, 20, order));
    ExpectEntriesMoved(source, 22, d, 22, 10, order, 12);
    EXPECT_EQ(212u, EntryAt(d, 22 + 12 * 9, order).GetValue()) << "the Exif IFD Pointer";
    EXPECT_EQ(146u, EntryAt(d, 22, order).GetValue()) << "the value that lay at 134";
    const Bytes head = p.big ? Bytes{0x88, 0x25, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01}
                             : Bytes{0x25, 0x88, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(head, Slice(d, 142, 150));
    EXPECT_EQ(P, U32At(d, 150, order));
    EXPECT_EQ(p.ifd1 ? 1058u : 0u, U32At(d, 154, order));
    EXPECT_EQ(Slice(source, 146, 212), Slice(d, 158, 224));
    EXPECT_EQ(20u, U16At(d, 224, order));
    ExpectEntriesMoved(source, 214, d, 226, 20, order, 12);
    EXPECT_EQ(0u, U32At(d, 466, order)) << "the Exif IFD's next-IFD offset 0 stays";
    EXPECT_EQ(Slice(source, 458, P), Slice(d, 470, P + 12));
    const BYTE* block = BuildGpsIfd(ReferenceFix(), P, order);
    EXPECT_EQ(Bytes(block, block + GpsIfdSize()), Slice(d, P + 12, P + 158));

    if (p.ifd1) {
        // IFD1 and the thumbnail behind it now lie 158 bytes further on.
        ASSERT_EQ(6u, U16At(d, 1070, order));
        ExpectEntriesMoved(source, 914, d, 1072, 6, order, 158, kTagJpegInterchangeFormat);
        const IfdEntry thumbnail = EntryAt(d, 1072 + 12 * 4, order);
        ASSERT_EQ(0x0201, thumbnail.GetTag());
        EXPECT_EQ(layout.thumbnail + 158, thumbnail.GetValue());
        EXPECT_EQ(photo::Thumbnail(), Slice(d, FilePos(thumbnail.GetValue()), FilePos(thumbnail.GetValue()) + layout.thumbnailLength));
        EXPECT_EQ(Slice(source, 990, source.size()), Slice(d, 1148, d.size()));
    } else {
        EXPECT_EQ(Slice(source, 6004, source.size()), Slice(d, 6162, d.size()));
        EXPECT_EQ(0xFF, d[6162]) << "the next JPEG marker follows the grown segment";
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ReferenceLayoutTest,
                         testing::Values(LayoutCase{"LittleEndianWithIfd1", false, true},
                                         LayoutCase{"BigEndianWithIfd1", true, true},
                                         LayoutCase{"LittleEndianWithoutIfd1", false, false},
                                         LayoutCase{"BigEndianWithoutIfd1", true, false}),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

// The reference photo's source and a copy with some bytes changed.
Bytes Reference(const std::function<void(Bytes&)>& change = nullptr, bool big = false)
{
    Bytes bytes = photo::Build(ReferencePhoto(big, true));
    if (change)
        change(bytes);
    return bytes;
}

Bytes Cut(std::size_t size)
{
    Bytes bytes = Reference();
    bytes.resize(size);
    return bytes;
}

struct Refusal {
    Bytes source;
    WriteFailure failure;
};

struct RefusalCase {
    const char* name;
    std::function<Refusal()> make;
};

void PrintTo(const RefusalCase& c, std::ostream* os)
{
    *os << c.name;
}

photo::Description With(const std::function<void(photo::Description&)>& change)
{
    photo::Description d = photo::CameraPhoto();
    change(d);
    return d;
}

const RefusalCase kRefusals[] = {
    {"EmptyFile", [] { return Refusal{{}, WriteFailure::NotJpeg}; }},
    {"TextFile", [] { return Refusal{{'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o', '\n'}, WriteFailure::NotJpeg}; }},
    {"App0First", [] { return Refusal{photo::Build(With([](auto& d) { d.app0First = true; })), WriteFailure::JfifFirst}; }},
    {"EndsBeforeTheApp1Length", [] { return Refusal{Cut(5), WriteFailure::CutShort}; }},
    {"App1Length65378",
     [] { return Refusal{photo::Build(With([](auto& d) { d.app1Length = 65378; })), WriteFailure::Unsupported}; }},
    {"ExifHeaderDiffers", [] { return Refusal{Reference([](Bytes& b) { b[11] = 1; }), WriteFailure::NoExif}; }},
    {"TiffHeaderNamesNoOrder", [] { return Refusal{Reference([](Bytes& b) { b[13] = 'M'; }), WriteFailure::Unsupported}; }},
    {"TiffHeaderLacks42", [] { return Refusal{Reference([](Bytes& b) { b[14] = 43; }), WriteFailure::Unsupported}; }},
    {"TiffHeaderPutsIfd0At10", [] {
         return Refusal{Reference([](Bytes& b) { PutU32At(b, 16, 10, ByteOrder::Big); }, true), WriteFailure::Unsupported};
     }},
    {"EndsInsideTheTiffHeader", [] { return Refusal{Cut(17), WriteFailure::CutShort}; }},
    {"Ifd0HasAGpsPointer",
     [] { return Refusal{photo::Build(With([](auto& d) { d.gpsIfd = true; })), WriteFailure::HasGps}; }},
    {"TheWritersOwnDestination", [] {
         TempDir dir;
         const std::string first = Write(dir, "a.jpg", Reference());
         EXPECT_EQ(1, WritePhoto(first, dir.File("b.jpg")).result);
         return Refusal{ReadBytes(dir.File("b.jpg")), WriteFailure::HasGps};
     }},
    {"Ifd0CountOf65535", [] {
         return Refusal{Reference([](Bytes& b) { PutU16At(b, 20, 0xFFFF, ByteOrder::Little); }), WriteFailure::Unsupported};
     }},
    {"Ifd0CountRunsPastApp1", [] {
         return Refusal{Reference([](Bytes& b) { PutU16At(b, 20, 600, ByteOrder::Little); }), WriteFailure::Unsupported};
     }},
    {"EndsInsideIfd0", [] { return Refusal{Cut(22 + 12 * 5), WriteFailure::CutShort}; }},
    {"Ifd1LiesPastApp1", [] {
         return Refusal{Reference([](Bytes& b) { PutU32At(b, 22 + 120, 5995, ByteOrder::Little); }), WriteFailure::Unsupported};
     }},
    {"ExifIfdInsideIfd0", [] {
         return Refusal{Reference([](Bytes& b) { PutU32At(b, 22 + 12 * 9 + 8, 20, ByteOrder::Little); }),
                        WriteFailure::Unsupported};
     }},
    {"ExifCountRunsPastApp1", [] {
         return Refusal{Reference([](Bytes& b) { PutU16At(b, FilePos(200), 600, ByteOrder::Little); }),
                        WriteFailure::Unsupported};
     }},
    {"EndsInsideTheExifIfd", [] { return Refusal{Cut(FilePos(200) + 2 + 12 * 5), WriteFailure::CutShort}; }},
    {"Ifd1InsideIfd0sValues", [] {
         return Refusal{Reference([](Bytes& b) { PutU32At(b, 22 + 120, 150, ByteOrder::Little); }), WriteFailure::Unsupported};
     }},
    {"EndsBeforeIfd1", [] { return Refusal{Cut(FilePos(700)), WriteFailure::CutShort}; }},
    {"EndsInsideIfd1", [] { return Refusal{Cut(FilePos(900) + 2 + 12 * 2), WriteFailure::CutShort}; }},
    {"Ifd1CountRunsPastApp1", [] {
         return Refusal{Reference([](Bytes& b) { PutU16At(b, FilePos(900), 600, ByteOrder::Little); }),
                        WriteFailure::Unsupported};
     }},
    {"EndsBeforeTheEndOfApp1", [] { return Refusal{Cut(FilePos(3000)), WriteFailure::CutShort}; }},
    // IFD1 names IFD0 as the IFD after it.
    {"Ifd1LoopsBackToIfd0", [] {
         return Refusal{Reference([](Bytes& b) {
                            const std::size_t ifd1 = FilePos(900);
                            PutU32At(b, ifd1 + 2 + 12 * U16At(b, ifd1, ByteOrder::Little), 8, ByteOrder::Little);
                        }),
                        WriteFailure::Unsupported};
     }},
    // Without IFD1 the GPS IFD would start at the segment's odd end.
    {"OddApp1LengthWithoutIfd1", [] {
         return Refusal{photo::Build(With([](auto& d) {
                            d.ifd1 = false;
                            d.app1Length = 6001;
                        })),
                        WriteFailure::Unsupported};
     }},
};

class RefusalTest : public testing::TestWithParam<RefusalCase> {};

// A refused photo leaves the destination folder as it was: a copy of the same name that is there keeps
// its bytes, and no other file appears.
TEST_P(RefusalTest, SaysWhyAndLeavesTheDestinationAsItWas)
{
    const Refusal r = GetParam().make();
    TempDir dir;
    const std::string from = Write(dir, "IMG_0001.JPG", r.source);
    std::filesystem::create_directory(dir.File("out"));
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    const std::string to = Write(dir, "out/IMG_0001.JPG", earlier);
    const WriteResult written = WritePhoto(from, to);
    EXPECT_EQ(0, written.result);
    EXPECT_EQ(FailureText(r.failure), std::u16string(FailureText(GeotagWriter.GetFailure())));
    EXPECT_EQ(earlier, ReadBytes(to));
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir.File("out")), {}));
    EXPECT_EQ(r.source, ReadBytes(from));
}

INSTANTIATE_TEST_SUITE_P(Sources, RefusalTest, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(Writer, FilesThatCannotBeOpened)
{
    TempDir dir;
    const std::string photo = Write(dir, "photo.jpg", Reference());
    WriteResult r = WritePhoto(dir.File("missing.jpg"), dir.File("out.jpg"));
    EXPECT_EQ(0, r.result);
    EXPECT_EQ((Lines{"error opening source file", "error opening files"}), r.log);
    EXPECT_FALSE(Exists(dir.File("out.jpg")));

    r = WritePhoto(photo, dir.File("no-such-folder/out.jpg"));
    EXPECT_EQ(0, r.result);
    ASSERT_GE(r.log.size(), 2u);
    EXPECT_EQ((Lines{"error opening destination file", "error opening files"}), Lines(r.log.end() - 2, r.log.end()));
    EXPECT_EQ(WriteFailure::DestinationNotWritable, GeotagWriter.GetFailure());
}

TEST(Writer, NeverWritesOverItsSource)
{
    struct Case {
        const char* name;
        std::function<std::string(const TempDir&, const std::string&)> destination;
    };
    const Case cases[] = {
        {"the same path", [](const TempDir&, const std::string& source) { return source; }},
        {"another spelling", [](const TempDir& dir, const std::string&) { return dir.File("./sub/../photo.jpg"); }},
        {"a linked folder", [](const TempDir& dir, const std::string&) {
             EXPECT_EQ(0, symlink(dir.Path().c_str(), dir.File("linked").c_str()));
             return dir.File("linked/photo.jpg");
         }},
        {"a hard link", [](const TempDir& dir, const std::string& source) {
             EXPECT_EQ(0, link(source.c_str(), dir.File("hard.jpg").c_str()));
             return dir.File("hard.jpg");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::create_directory(dir.File("sub"));
        const Bytes bytes = Reference();
        const std::string source = Write(dir, "photo.jpg", bytes);
        const WriteResult r = WritePhoto(source, c.destination(dir, source));
        EXPECT_EQ(0, r.result);
        EXPECT_EQ((Lines{"source and destination are the same file", "error opening files"}), r.log);
        EXPECT_EQ(bytes, ReadBytes(source));
    }
}

TEST(Writer, App1LengthOf65377GrowsTo65535)
{
    photo::Description d = photo::CameraPhoto();
    d.app1Length = 65377;
    const Bytes source = photo::Build(d);
    TempDir dir;
    const WriteResult r = WritePhoto(Write(dir, "a.jpg", source), dir.File("b.jpg"));
    ASSERT_EQ(1, r.result);
    const Bytes d2 = ReadBytes(dir.File("b.jpg"));
    EXPECT_EQ(source.size() + 158, d2.size());
    EXPECT_EQ((Bytes{0xFF, 0xFF}), Slice(d2, 4, 6));
}

TEST(Writer, PhotoWithoutExifIfdIsTagged)
{
    photo::Description d = photo::CameraPhoto();
    d.exifIfd = false;
    photo::Layout layout;
    const Bytes source = photo::Build(d, &layout);
    TempDir dir;
    const WriteResult r = WritePhoto(Write(dir, "a.jpg", source), dir.File("b.jpg"));
    ASSERT_EQ(1, r.result);
    EXPECT_EQ((Lines{"length of App1 data = " + std::to_string(layout.app1Length), "Tiff little endian",
                     "number of 0th IFD fields = 9", "offset to next IFD = " + std::to_string(layout.ifd1),
                     "no Exif IFD found", "destination file written succeed"}),
              r.log);
    const Bytes out = ReadBytes(dir.File("b.jpg"));
    const std::uint32_t P = layout.ifd1 + 12;
    EXPECT_EQ(P, U32At(out, 22 + 12 * 9 + 8, ByteOrder::Little));
    EXPECT_EQ(layout.ifd1 + 158, U32At(out, 22 + 12 * 10, ByteOrder::Little));
    const BYTE* block = BuildGpsIfd(ReferenceFix(), P, ByteOrder::Little);
    EXPECT_EQ(Bytes(block, block + GpsIfdSize()), Slice(out, P + 12, P + 158));
}

// Real cameras put values, maker notes and the Interoperability IFD behind IFD1: everything from the
// insertion point on lands 158 bytes further, and its offsets must say so.
class BehindIfd1Test : public testing::TestWithParam<bool> {};

TEST_P(BehindIfd1Test, OffsetsToDataBehindIfd1MoveBy158)
{
    const ByteOrder order = OrderOf(GetParam());
    photo::Description d = photo::CameraPhoto();
    d.bigEndian = GetParam();
    d.ifd0.push_back(photo::Behind(photo::Ascii(0x8298, "Korvalo fixture, all rights reserved")));
    for (photo::Field& f : d.exif)
        if (f.tag == 0x927C || f.tag == 0x9286 || f.tag == 0x9003)
            f.behindIfd1 = true;
    d.interopBehindIfd1 = true;
    photo::Layout layout;
    const Bytes source = photo::Build(d, &layout);
    ASSERT_NE(0u, layout.ifd1);
    ASSERT_GT(layout.interopIfd, layout.ifd1);

    TempDir dir;
    ASSERT_EQ(1, WritePhoto(Write(dir, "a.jpg", source), dir.File("b.jpg")).result);
    const Bytes out = ReadBytes(dir.File("b.jpg"));

    auto check = [&](const std::vector<photo::Field>& fields, const std::vector<std::uint32_t>& values, std::size_t from,
                     std::size_t to, const char* ifd) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (values[i] == 0)
                continue;
            SCOPED_TRACE(testing::Message() << ifd << " tag 0x" << std::hex << fields[i].tag);
            // Find the field's entry by tag in both tables.
            std::size_t s = from;
            while (U16At(source, s, order) != fields[i].tag)
                s += 12;
            std::size_t t = to + (s - from);
            const std::uint32_t moved = U32At(out, t + 8, order);
            EXPECT_EQ(values[i] + (fields[i].behindIfd1 ? 158u : 12u), moved);
            const std::size_t length = fields[i].bytes.empty() ? 4 * fields[i].numbers.size() : fields[i].bytes.size();
            EXPECT_EQ(Slice(source, FilePos(values[i]), FilePos(values[i]) + length), Slice(out, FilePos(moved), FilePos(moved) + length));
        }
    };
    check(d.ifd0, layout.ifd0Values, 22, 22, "IFD0");
    check(d.exif, layout.exifValues, FilePos(layout.exifIfd) + 2, FilePos(layout.exifIfd) + 14, "Exif IFD");

    std::size_t interopEntry = FilePos(layout.exifIfd) + 14;
    while (U16At(out, interopEntry, order) != 0xA005)
        interopEntry += 12;
    const std::uint32_t interop = U32At(out, interopEntry + 8, order);
    EXPECT_EQ(layout.interopIfd + 158, interop);
    EXPECT_EQ(Slice(source, FilePos(layout.interopIfd), FilePos(layout.interopIfd) + 30), Slice(out, FilePos(interop), FilePos(interop) + 30));
}

INSTANTIATE_TEST_SUITE_P(Orders, BehindIfd1Test, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "BigEndian" : "LittleEndian"; });

TEST(Writer, NextIfdOffsetsMoveWithWhatTheyPointAt)
{
    struct Case {
        const char* name;
        std::size_t at;          // file position of the next-IFD offset in the source
        std::size_t movedAt;     // and in the destination
        std::uint32_t value;
        std::uint32_t expected;
    };
    // The reference photo: the Exif IFD's offset field at file 458, IFD1's at 990; the insertion point 912.
    const Case cases[] = {
        {"Exif IFD, zero", 458, 470, 0, 0},
        {"Exif IFD, in front of IFD1", 458, 470, 300, 312},
        {"Exif IFD, behind IFD1", 458, 470, 2000, 2158},
        {"IFD1, zero", 990, 1148, 0, 0},
        {"IFD1, behind it", 990, 1148, 1500, 1658},
    };
    for (bool big : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (big ? " big-endian" : " little-endian"));
            const ByteOrder order = OrderOf(big);
            const Bytes source = Reference([&](Bytes& b) { PutU32At(b, c.at - 4, c.value, order); }, big);
            TempDir dir;
            ASSERT_EQ(1, WritePhoto(Write(dir, "a.jpg", source), dir.File("b.jpg")).result);
            EXPECT_EQ(c.expected, U32At(ReadBytes(dir.File("b.jpg")), c.movedAt - 4, order));
        }
    }
}

TEST(Writer, ThumbnailPositionsInTheValueFieldMove)
{
    // IFD1's first entry replaced by StripOffsets: one SHORT, or two, standing in the value field.
    struct Case {
        WORD type;
        DWORD count;
        std::uint32_t first, second;
        std::uint32_t firstMoved, secondMoved;
    };
    const Case cases[] = {
        {kTypeShort, 1, 1024, 0, 1182, 0},
        {kTypeShort, 2, 1024, 1100, 1182, 1258},
        {kTypeLong, 1, 1024, 0, 1182, 0},
        {kTypeShort, 1, 300, 0, 312, 0}, // a strip in front of IFD1 moves by 12 only
    };
    for (bool big : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " count " << c.count << (big ? " big" : " little"));
            const ByteOrder order = OrderOf(big);
            const std::size_t entry = FilePos(900) + 2;
            const Bytes source = Reference(
                [&](Bytes& b) {
                    PutU16At(b, entry, kTagStripOffsets, order);
                    PutU16At(b, entry + 2, c.type, order);
                    PutU32At(b, entry + 4, c.count, order);
                    if (c.type == kTypeLong) {
                        PutU32At(b, entry + 8, c.first, order);
                    } else {
                        PutU16At(b, entry + 8, c.first, order);
                        PutU16At(b, entry + 10, c.second, order);
                    }
                },
                big);
            TempDir dir;
            ASSERT_EQ(1, WritePhoto(Write(dir, "a.jpg", source), dir.File("b.jpg")).result);
            const Bytes out = ReadBytes(dir.File("b.jpg"));
            const std::size_t moved = entry + 158 + 8;
            if (c.type == kTypeLong) {
                EXPECT_EQ(c.firstMoved, U32At(out, moved, order));
            } else {
                EXPECT_EQ(c.firstMoved, U16At(out, moved, order));
                EXPECT_EQ(c.secondMoved, U16At(out, moved + 2, order));
            }
        }
    }
}

// IFD0's first entry made a JPEGInterchangeFormat array of five LONGs stored where IFD1's thumbnail
// starts: moving the array's positions would write over the thumbnail, so the photo is refused.
TEST(Writer, PositionArrayOverTheThumbnailIsRefused)
{
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big" : "little");
        const ByteOrder order = OrderOf(big);
        const Bytes source = Reference(
            [&](Bytes& b) {
                const DWORD thumbnail = EntryAt(b, FilePos(900) + 2 + 12 * 4, order).GetValue();
                PutU16At(b, 22, kTagJpegInterchangeFormat, order);
                PutU16At(b, 24, kTypeLong, order);
                PutU32At(b, 26, 5, order);
                PutU32At(b, 30, thumbnail, order);
            },
            big);
        TempDir dir;
        const WriteResult written = WritePhoto(Write(dir, "a.jpg", source), dir.File("b.jpg"));
        EXPECT_EQ(0, written.result);
        EXPECT_EQ(WriteFailure::Unsupported, GeotagWriter.GetFailure());
        EXPECT_NE(written.log.end(), std::find(written.log.begin(), written.log.end(), "thumbnail meets an IFD or an offset array"));
        EXPECT_FALSE(std::filesystem::exists(dir.File("b.jpg")));
    }
}

// A maker note that is an IFD without a header of its own has its offsets moved like those of the IFDs
// around it: by 12 in front of IFD1, by 158 behind it. One that does not read as such an IFD goes
// across as it is.
TEST(Writer, HeaderlessMakerNoteOffsetsMoveWithWhatTheyPointAt)
{
    using Spoil = std::function<void(Bytes&, std::size_t, ByteOrder)>;
    struct Case {
        const char* name;
        bool bigEndian;
        bool behindIfd1;
        Spoil spoil;  // empty: a good note
    };
    const Case cases[] = {
        {"in front of IFD1", false, false, {}},
        {"behind IFD1, big-endian", true, true, {}},
        {"a string outside the segment", false, false,
         [](Bytes& b, std::size_t note, ByteOrder o) { PutU32At(b, note + 2 + 12 + 8, 0x00FFFFF0, o); }},
        {"an entry of a type without a size", false, false,
         [](Bytes& b, std::size_t note, ByteOrder o) { PutU16At(b, note + 2 + 2, 11, o); }},
        {"a table longer than the note", true, true, [](Bytes& b, std::size_t note, ByteOrder o) { PutU16At(b, note, 9, o); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        photo::Layout layout;
        const photo::Description d = photo::CanonPhoto(c.bigEndian, c.behindIfd1);
        photo::Build(d, &layout);
        const auto field = std::find_if(d.exif.begin(), d.exif.end(), [](const photo::Field& f) { return f.tag == 0x927C; });
        const std::size_t note = FilePos(layout.exifValues[static_cast<std::size_t>(field - d.exif.begin())]);
        const std::size_t length = field->bytes.size();
        const ByteOrder order = c.bigEndian ? ByteOrder::Big : ByteOrder::Little;
        Bytes source = photo::Build(d);
        if (c.spoil)
            c.spoil(source, note, order);
        TempDir dir;
        const std::string from = Write(dir, "a.jpg", source);
        const WriteResult r = WritePhoto(from, dir.File("b.jpg"));
        ASSERT_EQ(1, r.result) << testing::PrintToString(r.log);
        EXPECT_EQ(source, ReadBytes(from));

        const Bytes out = ReadBytes(dir.File("b.jpg"));
        const std::size_t moved = c.behindIfd1 ? 158 : 12;
        const std::size_t landed = note + moved;
        ASSERT_LE(landed + length, out.size());
        if (c.spoil) {
            EXPECT_EQ(Slice(source, note, note + length), Slice(out, landed, landed + length));
            continue;
        }
        for (std::size_t i = 0; i < 2; ++i) {
            const std::size_t value = 2 + 12 * i + 8;
            EXPECT_EQ(U32At(source, note + value, order) + moved, U32At(out, landed + value, order)) << i;
        }
        EXPECT_EQ(Slice(source, note + photo::kCanonNoteTable, note + length), Slice(out, landed + photo::kCanonNoteTable, landed + length));
    }
}

// A device in the destination folder with the photo's name is replaced, never written through.
TEST(Writer, DeviceOrLinkInTheDestinationIsReplaced)
{
    TempDir dir;
    const std::string source = Write(dir, "a.jpg", Reference());
    const std::string elsewhere = Write(dir, "elsewhere.jpg", {'k', 'e', 'e', 'p'});
    std::filesystem::create_directory(dir.File("out"));
    ASSERT_EQ(0, symlink(elsewhere.c_str(), dir.File("out/link.jpg").c_str()));
    ASSERT_EQ(0, mkfifo(dir.File("out/fifo.jpg").c_str(), 0644));
    const bool device = mknod(dir.File("out/full.jpg").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0;
    for (const char* name : {"link.jpg", "fifo.jpg", "full.jpg"}) {
        SCOPED_TRACE(name);
        if (std::string(name) == "full.jpg" && !device)
            continue;
        ASSERT_EQ(1, WritePhoto(source, dir.File(std::string("out/") + name)).result);
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir.File(std::string("out/") + name))));
        EXPECT_EQ(ReadBytes(source).size() + 158, ReadBytes(dir.File(std::string("out/") + name)).size());
    }
    EXPECT_EQ((Bytes{'k', 'e', 'e', 'p'}), ReadBytes(elsewhere));
}

// A source that is no regular file is refused at once, without waiting for a writer.
TEST(Writer, SourceThatIsNoRegularFileIsRefusedWithoutBlocking)
{
    TempDir dir;
    ASSERT_EQ(0, mkfifo(dir.File("fifo.jpg").c_str(), 0644));
    std::filesystem::create_directory(dir.File("folder.jpg"));
    for (const char* name : {"fifo.jpg", "folder.jpg", "/dev/null"}) {
        SCOPED_TRACE(name);
        const std::string path = name[0] == '/' ? name : dir.File(name);
        EXPECT_EQ(0, WritePhoto(path, dir.File("out.jpg")).result);
        EXPECT_EQ(WriteFailure::NotRegular, GeotagWriter.GetFailure());
        EXPECT_FALSE(Exists(dir.File("out.jpg")));
    }
}

// Under a file-size limit (a full disk as the writer sees it) a write fails with EFBIG; the signal the
// kernel sends with it does not end the process, and nothing is left behind.
TEST(WriterDeathTest, FileSizeLimitIsADiskFullFailure)
{
    for (std::size_t size : {std::size_t{0}, std::size_t{200000}}) {
        SCOPED_TRACE(size);
        photo::Description d = photo::CameraPhoto();
        d.fileSize = size;
        TempDir dir;
        const std::string source = Write(dir, "a.jpg", photo::Build(d));
        const std::string destination = dir.File("b.jpg");
        const auto tagUnderLimit = [&] {
            const rlimit limit{size == 0 ? 1000u : 8192u, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &limit);
            const int result = GeotagWriter.Write(Wide(source).c_str(), Wide(destination).c_str(), ReferenceFix());
            const bool clean = std::distance(std::filesystem::directory_iterator(dir.Path()), {}) == 1;
            std::_Exit(result == 0 && GeotagWriter.GetFailure() == WriteFailure::DiskFull && clean ? 0 : 1);
        };
        EXPECT_EXIT(tagUnderLimit(), testing::ExitedWithCode(0), "");
    }
}

// Answers the kernel's permission requests for one file: reads from the given position on fail.
class ReadRefuser {
public:
    ReadRefuser(const std::string& path, long refuseFrom) : path(path), refuseFrom(refuseFrom)
    {
        fd = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY);
        if (fd >= 0 && fanotify_mark(fd, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, path.c_str()) != 0) {
            close(fd);
            fd = -1;
        }
        if (fd >= 0)
            answerer = std::thread([this] { Answer(); });
    }
    ~ReadRefuser()
    {
        done = true;
        if (answerer.joinable())
            answerer.join();
        if (fd >= 0)
            close(fd);
    }
    bool Active() const { return fd >= 0; }

private:
    // The position the reading descriptor stands at, from its fdinfo; -1 when none is found.
    long ReaderPosition(int eventFd) const
    {
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            const int n = std::atoi(entry.path().filename().c_str());
            std::error_code error;
            if (n == eventFd || n == fd || std::filesystem::read_symlink(entry.path(), error) != path)
                continue;
            std::FILE* info = std::fopen(("/proc/self/fdinfo/" + std::to_string(n)).c_str(), "r");
            long position = -1;
            if (info != nullptr) {
                if (std::fscanf(info, "pos: %ld", &position) != 1)
                    position = -1;
                std::fclose(info);
            }
            return position;
        }
        return -1;
    }

    void Answer()
    {
        alignas(fanotify_event_metadata) char buffer[4096];
        while (!done) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = read(fd, buffer, sizeof buffer);
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                if (event->fd < 0)
                    continue;
                const bool refuse = ReaderPosition(event->fd) >= refuseFrom;
                const fanotify_response response{event->fd, static_cast<__u32>(refuse ? FAN_DENY : FAN_ALLOW)};
                (void)!write(fd, &response, sizeof response);
                close(event->fd);
            }
        }
    }

    std::string path;
    long refuseFrom;
    int fd = -1;
    std::atomic<bool> done{false};
    std::thread answerer;
};

TEST(Writer, ReadErrorInTheFinalCopyIsAFailure)
{
    photo::Description d = photo::CameraPhoto();
    d.fileSize = 200000;
    TempDir dir;
    const std::string source = std::filesystem::canonical(Write(dir, "a.jpg", photo::Build(d))).string();
    WriteResult r;
    {
        // Everything in front of 64 KiB is allowed, far behind the APP1 segment.
        ReadRefuser refuser(source, 65536);
        if (!refuser.Active())
            GTEST_SKIP() << "fanotify permission events need CAP_SYS_ADMIN";
        r = WritePhoto(source, dir.File("b.jpg"));
    }
    EXPECT_EQ(0, r.result);
    ASSERT_GE(r.log.size(), 2u);
    EXPECT_NE(r.log.end(), std::find(r.log.begin(), r.log.end(), "error reading source file"));
    EXPECT_EQ(WriteFailure::SourceUnreadable, GeotagWriter.GetFailure());
    EXPECT_FALSE(Exists(dir.File("b.jpg")));
}

} // namespace
