// SPDX-License-Identifier: GPL-3.0-or-later
// The copy: every byte of the source's Exif block stays where it was, IFD0 is written anew behind it
// with the GPS pointer in tag order, the GPS IFD decodes to the fix, the other segments go across
// unchanged; every refusal's reason; and the faults the writer must not have (full disks, read
// errors, writing over its own source or through a link).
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
#include "tests/geotag/geotag_test_support.h"

namespace {

using namespace geotag_test;

constexpr std::size_t kNoExif = SIZE_MAX;

// Where a JPEG's Exif APP1 segment starts, or kNoExif; also where its leading APP0 segments end.
std::size_t FindExif(const Bytes& b, std::size_t* afterApp0 = nullptr)
{
    std::size_t at = 2;
    bool leading = true;
    if (afterApp0)
        *afterApp0 = 2;
    while (at + 4 <= b.size() && b[at] == 0xFF) {
        if (b[at + 1] == 0xFF) {
            ++at;
            continue;
        }
        const BYTE marker = b[at + 1];
        if (!((marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE))
            break;
        const std::size_t length = b[at + 2] << 8 | b[at + 3];
        if (marker == 0xE1 && at + 10 <= b.size() && std::memcmp(&b[at + 4], "Exif\0\0", 6) == 0)
            return at;
        leading = leading && marker == 0xE0;
        if (leading && afterApp0)
            *afterApp0 = at + 2 + length;
        at += 2 + length;
    }
    return kNoExif;
}

struct Block {
    std::size_t segment; // file position of the APP1 marker
    std::size_t end;     // file position behind the segment
    Bytes tiff;
    ByteOrder order;
};

Block ExifBlock(const Bytes& b, std::size_t at)
{
    const std::size_t length = b[at + 2] << 8 | b[at + 3];
    Block block{at, at + 2 + length, Slice(b, at + 10, at + 2 + length), ByteOrder::Little};
    block.order = block.tiff[0] == 'M' ? ByteOrder::Big : ByteOrder::Little;
    return block;
}

// An IFD's entries as their 12 file bytes, and its next-IFD offset.
struct Ifd {
    std::vector<Bytes> entries;
    std::uint32_t next = 0;
};

Ifd ReadIfd(const Bytes& tiff, std::uint32_t at, ByteOrder order)
{
    Ifd ifd;
    const std::uint32_t count = U16At(tiff, at, order);
    for (std::uint32_t i = 0; i < count; ++i)
        ifd.entries.push_back(Slice(tiff, at + 2 + 12 * i, at + 14 + 12 * i));
    ifd.next = U32At(tiff, at + 2 + 12 * count, order);
    return ifd;
}

WORD TagOf(const Bytes& entry, ByteOrder order)
{
    return static_cast<WORD>(U16At(entry, 0, order));
}

// What a tagged copy must be, checked byte for byte against its source. reused: the bytes the copy
// may change in the source's TIFF data (the old IFD0 table and zero padding) when it would not fit
// otherwise; every other byte stays where it was.
void ExpectTagged(const Bytes& source, const Bytes& copy, const GpsFix& fix = ReferenceFix(), bool reused = false)
{
    std::size_t insertAt = 0;
    const std::size_t from = FindExif(source, &insertAt);
    const std::size_t to = FindExif(copy);
    ASSERT_NE(kNoExif, to) << "the copy has an Exif block";
    const Block after = ExifBlock(copy, to);
    const ByteOrder order = after.order;
    Ifd oldIfd0;
    std::uint32_t oldIfd0At = 0;
    if (from == kNoExif) {
        ASSERT_EQ(insertAt, to) << "a new Exif block stands behind SOI and the leading APP0 segments";
        EXPECT_EQ(Slice(source, 0, insertAt), Slice(copy, 0, insertAt));
        EXPECT_EQ(Slice(source, insertAt, source.size()), Slice(copy, after.end, copy.size()));
    } else {
        ASSERT_EQ(from, to);
        const Block before = ExifBlock(source, from);
        ASSERT_EQ(before.order, order);
        EXPECT_EQ(Slice(source, 0, from), Slice(copy, 0, from));
        EXPECT_EQ(Slice(source, before.end, source.size()), Slice(copy, after.end, copy.size()));
        ASSERT_GE(after.tiff.size(), before.tiff.size());
        oldIfd0At = U32At(before.tiff, 4, order);
        oldIfd0 = ReadIfd(before.tiff, oldIfd0At, order);
        const std::size_t oldIfd0End = oldIfd0At + 6 + 12 * oldIfd0.entries.size();
        for (std::size_t i = 0; i < before.tiff.size(); ++i) {
            if ((i >= 4 && i < 8) || before.tiff[i] == after.tiff[i])
                continue;
            const bool reusable = (i >= oldIfd0At && i < oldIfd0End) || before.tiff[i] == 0;
            EXPECT_TRUE(reused && reusable) << "TIFF byte " << i << " changed";
            if (!reused || !reusable)
                break;
        }
    }

    const std::uint32_t ifd0At = U32At(after.tiff, 4, order);
    EXPECT_EQ(0u, ifd0At % 2) << "IFD0 on a word boundary";
    const Ifd ifd0 = ReadIfd(after.tiff, ifd0At, order);
    EXPECT_EQ(oldIfd0.next, ifd0.next);
    std::vector<Bytes> kept;
    std::uint32_t gpsAt = 0;
    for (std::size_t i = 0; i < ifd0.entries.size(); ++i) {
        if (i > 0) {
            EXPECT_LT(TagOf(ifd0.entries[i - 1], order), TagOf(ifd0.entries[i], order)) << "IFD0 in tag order";
        }
        if (TagOf(ifd0.entries[i], order) == kTagGpsInfoIfdPointer)
            gpsAt = U32At(ifd0.entries[i], 8, order);
        else
            kept.push_back(ifd0.entries[i]);
    }
    std::vector<Bytes> old;
    for (const Bytes& entry : oldIfd0.entries)
        if (TagOf(entry, order) != kTagGpsInfoIfdPointer)
            old.push_back(entry);
    if (from != kNoExif) {
        EXPECT_EQ(old, kept) << "IFD0's entries keep their bytes";
    }

    ASSERT_NE(0u, gpsAt);
    EXPECT_EQ(0u, gpsAt % 2) << "GPS IFD on a word boundary";
    const Ifd gps = ReadIfd(after.tiff, gpsAt, order);
    const std::vector<TiffField> want = GpsFields(fix, order);
    ASSERT_EQ(want.size(), gps.entries.size());
    EXPECT_EQ(0u, gps.next);
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "GPS tag " << want[i].tag);
        const Bytes& entry = gps.entries[i];
        EXPECT_EQ(want[i].tag, TagOf(entry, order));
        EXPECT_EQ(want[i].type, U16At(entry, 2, order));
        EXPECT_EQ(want[i].count, U32At(entry, 4, order));
        const std::uint32_t at = U32At(entry, 8, order);
        const Bytes value = want[i].value.size() <= 4 ? Slice(entry, 8, 8 + want[i].value.size())
                                                      : Slice(after.tiff, at, at + want[i].value.size());
        EXPECT_EQ(want[i].value, value);
    }
}

Bytes Build(const std::function<void(photo::Description&)>& change = nullptr)
{
    photo::Description d = photo::CameraPhoto();
    if (change)
        change(d);
    return photo::Build(d);
}

// Bytes of a photo changed after it was built.
Bytes Changed(Bytes bytes, const std::function<void(Bytes&)>& change)
{
    change(bytes);
    return bytes;
}

Bytes Inserted(Bytes bytes, std::size_t at, const Bytes& segment)
{
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), segment.begin(), segment.end());
    return bytes;
}

// A camera photo's Exif block filled to app1Length with bytes that are not zero: no padding to reuse.
Bytes FilledTo(std::uint32_t app1Length)
{
    photo::Layout unpadded;
    photo::Description d = photo::CameraPhoto();
    photo::Build(d, &unpadded);
    d.app1Length = app1Length;
    Bytes bytes = photo::Build(d);
    std::fill(bytes.begin() + 4 + unpadded.app1Length, bytes.begin() + 4 + app1Length, 0x55);
    return bytes;
}

// The file position of the value field of tag's entry in the little-endian IFD at TIFF offset ifd.
std::size_t ValueFieldOf(const Bytes& b, std::uint32_t ifd, WORD tag)
{
    std::size_t at = FilePos(ifd) + 2;
    while (U16At(b, at, ByteOrder::Little) != tag)
        at += 12;
    return at + 8;
}

const Bytes kComment = {0xFF, 0xFE, 0x00, 0x07, 'n', 'o', 't', 'e', 0};
const Bytes kIccSegment = {0xFF, 0xE2, 0x00, 0x0E, 'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
const Bytes kJfif = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 1, 0, 0x48, 0, 0x48, 0, 0};

struct Accepted {
    const char* name;
    std::function<Bytes()> source;
    bool reused;
};

void PrintTo(const Accepted& c, std::ostream* os)
{
    *os << c.name;
}

const Accepted kAccepted[] = {
    {"LittleEndian", [] { return Build(); }, false},
    {"BigEndian", [] { return Build([](auto& d) { d.bigEndian = true; }); }, false},
    {"WithoutIfd1", [] { return Build([](auto& d) { d.ifd1 = false; }); }, false},
    {"WithoutExifIfd", [] { return Build([](auto& d) { d.exifIfd = false; }); }, false},
    {"PrintImAboveTheGpsPointer", [] { return Build([](auto& d) { d.ifd0.push_back(photo::PrintIm()); }); }, false},
    {"BigEndianPrintIm", [] {
         return Build([](auto& d) {
             d.bigEndian = true;
             d.ifd0.push_back(photo::PrintIm());
         });
     }, false},
    {"EmptyGpsIfdIsReplaced", [] { return Build([](auto& d) { d.gpsIfd = true; }); }, false},
    {"Ifd0At10", [] { return Build([](auto& d) { d.ifd0Offset = 10; }); }, false},
    {"OddEndOfTheTiffData", [] {
         return Build([](auto& d) {
             d.ifd1 = false;
             d.app1Length = 6001;
         });
     }, false},
    {"JfifFirst", [] { return Build([](auto& d) { d.app0First = true; }); }, false},
    {"CommentAndIccProfileFirst", [] { return Inserted(Inserted(Build(), 2, kIccSegment), 2, kComment); }, false},
    {"FillBytesBeforeTheExifMarker", [] { return Inserted(Build(), 2, {0xFF, 0xFF}); }, false},
    {"NoExif", [] { return Build([](auto& d) { d.exifBlock = false; }); }, false},
    {"NoExifBehindJfif", [] { return Inserted(Build([](auto& d) { d.exifBlock = false; }), 2, kJfif); }, false},
    {"SubIfdAndStrips", [] {
         return Build([](auto& d) {
             d.subIfd = true;
             d.stripThumbnail = true;
         });
     }, false},
    {"CanonMakerNoteWithFooter",
     [] { return photo::Build(photo::MakerNotePhoto(false, true, "Canon", "", false, true)); }, false},
    {"PreviewInAMakerNote", [] {
         return photo::Build(photo::MakerNotePhoto(true, false, "CASIO COMPUTER CO.,LTD.", std::string("QVC\0\0\0", 6),
                                                   false, false, true));
     }, false},
    // The largest block that takes the new IFD0 and GPS IFD (296 bytes) behind its data.
    {"App1LengthOf65238", [] { return FilledTo(65238); }, false},
    {"ZeroPaddingToTheFullSegment", [] { return Build([](auto& d) { d.app1Length = 65535; }); }, true},
    // 138 bytes of new IFD0 and the GPS IFD's 24-byte longitude and 8-byte altitude behind the data
    // (65356 + 170 is the most TIFF data a segment holds, but one); the GPS table and the latitude
    // fill the old table's 126 bytes.
    {"OldIfd0TableReused", [] { return FilledTo(65364); }, true},
};

class AcceptedTest : public testing::TestWithParam<Accepted> {};

TEST_P(AcceptedTest, TheCopyKeepsEveryByteAndCarriesTheFix)
{
    const Bytes source = GetParam().source();
    TempDir dir;
    const std::string from = Write(dir, "IMG_0001.JPG", source);
    const WriteResult written = WritePhoto(from, dir.File("tagged.jpg"));
    ASSERT_EQ(1, written.result) << testing::PrintToString(written.log);
    EXPECT_EQ(source, ReadBytes(from)) << "the source is only read";
    ExpectTagged(source, ReadBytes(dir.File("tagged.jpg")), ReferenceFix(), GetParam().reused);
}

INSTANTIATE_TEST_SUITE_P(Sources, AcceptedTest, testing::ValuesIn(kAccepted),
                         [](const testing::TestParamInfo<Accepted>& info) { return info.param.name; });

// The copy of a camera photo grows by the new IFD0 (its entries and the GPS pointer) and the GPS
// IFD, with a byte in front when the TIFF data end at an odd offset, as README states.
TEST(Writer, GrowthIsTheNewIfd0AndTheGpsIfd)
{
    const Bytes source = Build();
    TempDir dir;
    ASSERT_EQ(1, WritePhoto(Write(dir, "a.jpg", source), dir.File("b.jpg")).result);
    const std::size_t entries = 10 + 1;
    const std::size_t padding = ((source[4] << 8 | source[5]) - 8) % 2;
    // The reference fix's GPS IFD: eight entries, then its latitude, longitude and altitude.
    const std::size_t gpsIfd = 6 + 12 * 8 + 24 + 24 + 8;
    EXPECT_EQ(source.size() + padding + 6 + 12 * entries + gpsIfd, ReadBytes(dir.File("b.jpg")).size());
}

// A new Exif block takes the JFIF header's density as its resolution.
TEST(Writer, NewExifBlockStatesTheJfifDensity)
{
    const Bytes source = Inserted(Build([](auto& d) { d.exifBlock = false; }), 2, kJfif);
    TempDir dir;
    ASSERT_EQ(1, WritePhoto(Write(dir, "a.jpg", source), dir.File("b.jpg")).result);
    const Block block = ExifBlock(ReadBytes(dir.File("b.jpg")), kJfif.size() + 2);
    const Ifd ifd0 = ReadIfd(block.tiff, U32At(block.tiff, 4, block.order), block.order);
    ASSERT_EQ(5u, ifd0.entries.size());
    EXPECT_EQ(72u, U32At(block.tiff, U32At(ifd0.entries[0], 8, block.order), block.order));
    EXPECT_EQ(2u, U16At(ifd0.entries[2], 8, block.order)) << "dots per inch";
}

struct Refusal {
    const char* name;
    std::function<Bytes()> source;
    const char16_t* category;
    const char* detail; // what the reason's detail starts with; "" for none
};

void PrintTo(const Refusal& c, std::ostream* os)
{
    *os << c.name;
}

const Refusal kRefusals[] = {
    {"EmptyFile", [] { return Bytes{}; }, refusal::kNotJpeg, ""},
    {"TextFile", [] { return Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o', '\n'}; }, refusal::kNotJpeg, ""},
    {"EndsInsideTheExifBlock", [] { return Slice(Build(), 0, 300); }, refusal::kCutShort, "the photo ends in the segment at 2"},
    {"EndsBehindSoi", [] { return Bytes{0xFF, 0xD8}; }, refusal::kCutShort, "the photo ends at 2"},
    {"SegmentLengthBelow2", [] { return Changed(Build(), [](Bytes& b) { b[4] = b[5] = 0; }); }, refusal::kUnsupported,
     "segment at 2 has the length 0"},
    {"NoMarkerWhereASegmentShouldStart", [] { return Inserted(Build(), 2, {0x00}); }, refusal::kUnsupported,
     "no segment marker at 2"},
    {"TiffHeaderNamesNoOrder", [] { return Changed(Build(), [](Bytes& b) { b[13] = 'M'; }); }, refusal::kUnsupported,
     "TIFF header names no byte order"},
    {"TiffHeaderLacks42", [] { return Changed(Build(), [](Bytes& b) { b[14] = 43; }); }, refusal::kUnsupported,
     "TIFF header lacks 42"},
    {"Ifd0OutsideTheBlock", [] { return Changed(Build(), [](Bytes& b) { PutU32At(b, 16, 60000, ByteOrder::Little); }); },
     refusal::kUnsupported, "IFD0 at 60000 lies outside"},
    {"Ifd0CountRunsPastTheBlock", [] { return Changed(Build(), [](Bytes& b) { PutU16At(b, 20, 0xFFFF, ByteOrder::Little); }); },
     refusal::kUnsupported, "IFD0 at 8 lies outside"},
    {"GpsIfdWithAPosition", [] {
         return Build([](auto& d) {
             d.gpsIfd = true;
             d.gpsPosition = true;
         });
     }, refusal::kHasGps, "GPS IFD at"},
    {"TheWritersOwnCopy", [] {
         TempDir dir;
         EXPECT_EQ(1, WritePhoto(Write(dir, "a.jpg", Build()), dir.File("b.jpg")).result);
         return ReadBytes(dir.File("b.jpg"));
     }, refusal::kHasGps, "GPS IFD at"},
    // An empty GPS IFD first does not hide a second pointer's position.
    {"SecondGpsPointerWithAPosition", [] {
         photo::Description d = photo::CameraPhoto();
         d.gpsIfd = true;
         d.gpsPosition = true;
         d.ifd0.push_back(photo::Long(0x8825, 8));
         return photo::Build(d);
     }, refusal::kHasGps, "GPS IFD at"},
    {"GpsPointerOutsideTheBlock", [] {
         photo::Layout layout;
         photo::Description d = photo::CameraPhoto();
         d.gpsIfd = true;
         return Changed(photo::Build(d, &layout),
                        [&](Bytes& b) { PutU32At(b, ValueFieldOf(b, 8, kTagGpsInfoIfdPointer), 0x10000, ByteOrder::Little); });
     }, refusal::kUnsupported, "GPS IFD at 65536 lies outside"},
    // The new bytes behind the block would become part of a thumbnail said to run past it.
    {"ThumbnailRunsPastTheBlock", [] {
         photo::Layout layout;
         Bytes b = photo::Build(photo::CameraPhoto(), &layout);
         PutU32At(b, ValueFieldOf(b, layout.ifd1, kTagJpegInterchangeFormatLength), 70000, ByteOrder::Little);
         return b;
     }, refusal::kUnsupported, "tag 0x0201 points past the Exif block"},
    // A preview some cameras keep behind the Exif block, named from the maker note: the grown block
    // would move it.
    {"MakerNotePointsPastTheBlock", [] {
         const photo::Description d = photo::CanonPhoto(false, false);
         photo::Layout layout;
         Bytes b = photo::Build(d, &layout);
         std::size_t index = 0;
         while (d.exif[index].tag != kTagMakerNote)
             ++index;
         PutU32At(b, FilePos(layout.exifValues[index]) + 2 + 12 + 8, 0x10000, ByteOrder::Little);
         return b;
     }, refusal::kUnsupported, "maker note tag 0x0009 points past the Exif block"},
    // Its bytes would change with the header's IFD0 offset.
    {"ValueInTheTiffHeader", [] {
         return Changed(Build(), [](Bytes& b) {
             PutU16At(b, 22 + 2, 10, ByteOrder::Little);  // IFD0's first entry (Make): one SRATIONAL
             PutU32At(b, 22 + 4, 1, ByteOrder::Little);
             PutU32At(b, 22 + 8, 1, ByteOrder::Little);
         });
     }, refusal::kUnsupported, "tag 0x010f points into the TIFF header"},
    // A pointer's tag with another type is a value like any other.
    {"PointerTagOfAnotherTypeInTheHeader", [] {
         photo::Layout layout;
         Bytes b = photo::Build(photo::CameraPhoto(), &layout);
         const std::size_t field = ValueFieldOf(b, layout.exifIfd, kTagInteropIfdPointer);
         PutU16At(b, field - 6, 7, ByteOrder::Little);
         PutU32At(b, field - 4, 8, ByteOrder::Little);
         PutU32At(b, field, 0, ByteOrder::Little);
         return b;
     }, refusal::kUnsupported, "tag 0xa005 points into the TIFF header"},
    // A loop back from the Interoperability IFD is walked once; IFD1 behind it is still read.
    {"LoopInTheExifIfdThenIfd1ValueInTheHeader", [] {
         photo::Layout layout;
         Bytes b = photo::Build(photo::CameraPhoto(), &layout);
         PutU32At(b, ValueFieldOf(b, layout.exifIfd, kTagInteropIfdPointer), layout.exifIfd, ByteOrder::Little);
         const std::size_t compression = FilePos(layout.ifd1) + 2;
         PutU32At(b, compression + 4, 35, ByteOrder::Little);
         PutU32At(b, compression + 8, 1, ByteOrder::Little);
         return b;
     }, refusal::kUnsupported, "tag 0x0103 points into the TIFF header"},
    // The new bytes would become part of a strip of IFD1's uncompressed thumbnail.
    {"StripRunsPastTheBlock", [] {
         photo::Layout layout;
         photo::Description d = photo::CameraPhoto();
         d.stripThumbnail = true;
         Bytes b = photo::Build(d, &layout);
         const std::uint32_t end = (b[4] << 8 | b[5]) - 8;
         const std::uint32_t offsets = U32At(b, ValueFieldOf(b, layout.ifd1, kTagStripOffsets), ByteOrder::Little);
         PutU32At(b, FilePos(offsets) + 4, end - 10, ByteOrder::Little);
         return b;
     }, refusal::kUnsupported, "tag 0x0111 points past the Exif block"},
    // Its odd end takes a byte of padding too.
    {"OneByteTooFullForAnyLayout", [] { return FilledTo(65365); }, refusal::kBlockFull, "the GPS IFD needs 65528 bytes"},
    // Its offsets from itself to the images behind the photo would span the grown block.
    {"MultiPictureIndexBeforeExif", [] {
         return Inserted(Build(), 2, {0xFF, 0xE2, 0x00, 0x0A, 'M', 'P', 'F', 0, 'I', 'I', 0x2A, 0});
     }, refusal::kUnsupported, "a multi-picture index"},
    {"AfcpTrailer", [] {
         Bytes b = Build();
         const std::size_t start = b.size();
         const Bytes header = {'A', 'X', 'S', '!', 0, 1, 0, 0, 0, 0, 0, 0};
         b.insert(b.end(), header.begin(), header.end());
         const Bytes end = {'A', 'X', 'S', '!', static_cast<BYTE>(start >> 24), static_cast<BYTE>(start >> 16),
                            static_cast<BYTE>(start >> 8), static_cast<BYTE>(start), 0, 0, 0, 0};
         b.insert(b.end(), end.begin(), end.end());
         return b;
     }, refusal::kUnsupported, "an AFCP trailer"},
};

class RefusalTest : public testing::TestWithParam<Refusal> {};

// A refused photo leaves the destination folder as it was: a copy of the same name that is there keeps
// its bytes, and no other file appears.
TEST_P(RefusalTest, SaysWhyAndLeavesTheDestinationAsItWas)
{
    const Refusal& r = GetParam();
    const Bytes source = r.source();
    TempDir dir;
    const std::string from = Write(dir, "IMG_0001.JPG", source);
    std::filesystem::create_directory(dir.File("out"));
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    const std::string to = Write(dir, "out/IMG_0001.JPG", earlier);
    const WriteResult written = WritePhoto(from, to);
    EXPECT_EQ(0, written.result);
    EXPECT_EQ(std::u16string(r.category), GeotagWriter.GetFailure().Category());
    EXPECT_EQ(0, support::Narrow(GeotagWriter.GetFailure().Detail()).rfind(r.detail, 0))
        << support::Narrow(GeotagWriter.GetFailure().Detail());
    EXPECT_EQ(earlier, ReadBytes(to));
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(dir.File("out")), {}));
    EXPECT_EQ(source, ReadBytes(from));
}

INSTANTIATE_TEST_SUITE_P(Sources, RefusalTest, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST(Writer, FilesThatCannotBeOpened)
{
    TempDir dir;
    const std::string photo = Write(dir, "photo.jpg", Build());
    EXPECT_EQ(0, WritePhoto(dir.File("missing.jpg"), dir.File("out.jpg")).result);
    EXPECT_EQ(std::u16string(refusal::kSourceUnreadable), GeotagWriter.GetFailure().Category());
    EXPECT_EQ(ENOENT, GeotagWriter.GetFailure().Error());
    EXPECT_FALSE(Exists(dir.File("out.jpg")));

    EXPECT_EQ(0, WritePhoto(photo, dir.File("no-such-folder/out.jpg")).result);
    EXPECT_EQ(std::u16string(refusal::kNotWritable), GeotagWriter.GetFailure().Category());
    EXPECT_EQ(ENOENT, GeotagWriter.GetFailure().Error());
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
        const Bytes bytes = Build();
        const std::string source = Write(dir, "photo.jpg", bytes);
        EXPECT_EQ(0, WritePhoto(source, c.destination(dir, source)).result);
        EXPECT_EQ(std::u16string(refusal::kSameFile), GeotagWriter.GetFailure().Category());
        EXPECT_EQ(bytes, ReadBytes(source));
    }
}

// A device in the destination folder with the photo's name is replaced, never written through.
TEST(Writer, DeviceOrLinkInTheDestinationIsReplaced)
{
    TempDir dir;
    const std::string source = Write(dir, "a.jpg", Build());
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
        ExpectTagged(ReadBytes(source), ReadBytes(dir.File(std::string("out/") + name)));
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
        EXPECT_EQ(std::u16string(refusal::kNotRegular), GeotagWriter.GetFailure().Category());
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
            std::_Exit(result == 0 && GeotagWriter.GetFailure().Category() == std::u16string(refusal::kDiskFull) && clean ? 0 : 1);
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
    EXPECT_EQ(std::u16string(refusal::kSourceUnreadable), GeotagWriter.GetFailure().Category());
    EXPECT_EQ(EPERM, GeotagWriter.GetFailure().Error());
    EXPECT_FALSE(Exists(dir.File("b.jpg")));
}

} // namespace
