// SPDX-License-Identifier: GPL-3.0-or-later
// Byte order, IFD entries and the GPS IFD block, against the bytes the Exif format fixes.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "geotag/byte_order.h"
#include "geotag/gps_ifd.h"
#include "geotag/ifd_entry.h"
#include "tests/geotag/geotag_test_support.h"

namespace {

using geotag_test::Bytes;
using geotag_test::MakeFix;

// Pins the byte-order helpers, the 12-byte IFD entry, the allocator of TIFF space and the GPS IFD
// builder to literal values. GPS output is checked along two routes. BuildGpsIfd gives a finished
// block, which is compared byte for byte or read at fixed offsets. GpsFields gives the fields
// before layout, and NumbersOf and Rendered turn them into plain numbers and text. Both of these
// read little-endian, so the fields they are given must have been made in that order. View copies
// raw bytes into a Bytes, so that EXPECT_EQ compares contents and not pointers.
Bytes View(const BYTE* bytes, std::size_t n)
{
    return Bytes(bytes, bytes + n);
}

TEST(ByteOrder, NumbersReadAndWriteInEitherOrder)
{
    struct Case {
        DWORD value;
        Bytes little;
        Bytes big;
    };
    const Case cases[] = {
        {0x00002A00, {0x00, 0x2A, 0x00, 0x00}, {0x00, 0x00, 0x2A, 0x00}},
        {0x12345678, {0x78, 0x56, 0x34, 0x12}, {0x12, 0x34, 0x56, 0x78}},
        {0xFFFFFFFE, {0xFE, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.value, ReadU32(c.little.data(), ByteOrder::Little));
        EXPECT_EQ(c.value, ReadU32(c.big.data(), ByteOrder::Big));
        // View copies the four bytes within this same expression, so no pointer into the result of
        // FileOrder32 is kept past the statement.
        EXPECT_EQ(c.little, View(FileOrder32(c.value, ByteOrder::Little), 4));
        EXPECT_EQ(c.big, View(FileOrder32(c.value, ByteOrder::Big), 4));
        BYTE written[4];
        WriteU32(written, c.value, ByteOrder::Big);
        EXPECT_EQ(c.big, View(written, 4));

        // The cast keeps the low half, so 0x12345678 gives 0x5678. Those bytes come first in the
        // little-endian form (78 56) but last in the big-endian one (56 78), which is why the big
        // comparison below starts at begin() + 2.
        const WORD low = static_cast<WORD>(c.value);
        EXPECT_EQ(low, ReadU16(c.little.data(), ByteOrder::Little));
        EXPECT_EQ(Bytes(c.little.begin(), c.little.begin() + 2), View(FileOrder16(low, ByteOrder::Little), 2));
        EXPECT_EQ(Bytes(c.big.begin() + 2, c.big.end()), View(FileOrder16(low, ByteOrder::Big), 2));
        // Only the low 16 bits are stored.
        WriteU16(written, c.value, ByteOrder::Little);
        EXPECT_EQ(low, ReadU16(written, ByteOrder::Little));
    }
    // Any flag value but Little reads as big-endian.
    const BYTE bytes[2] = {0x01, 0x02};
    // Read as little-endian, the same two bytes would give 0x0201.
    EXPECT_EQ(0x0102, ReadU16(bytes, static_cast<ByteOrder>(7)));
}

TEST(IfdEntry, DecodesAndEncodesBothOrders)
{
    // Tag, type, count and value stand at offsets 0, 2, 4 and 8. Each field is swapped within its
    // own width, so the big form is not simply the little one reversed from end to end.
    const Bytes little = {0x25, 0x88, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00};
    const Bytes big = {0x88, 0x25, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x10, 0x00};
    // The list holds pointers, so the two arrays are not copied into the pairs. Encoding what was
    // just decoded must give back the same 12 bytes, which catches a field that is read and
    // written with the same wrong offset or width only together with the getters' checks.
    for (auto [bytes, order] : {std::pair{&little, ByteOrder::Little}, std::pair{&big, ByteOrder::Big}}) {
        IfdEntry entry;
        entry.Decode(bytes->data(), order);
        EXPECT_EQ(0x8825, entry.GetTag());
        EXPECT_EQ(4, entry.GetType());
        EXPECT_EQ(1u, entry.GetCount());
        EXPECT_EQ(0x1000u, entry.GetValue());
        BYTE encoded[12];
        entry.Encode(order, encoded);
        EXPECT_EQ(*bytes, View(encoded, 12));
    }
    BYTE encoded[12];
    // An entry built from its four values must encode as a decoded one does.
    IfdEntry(0x8825, 4, 1, 0x1000).Encode(ByteOrder::Big, encoded);
    EXPECT_EQ(big, View(encoded, 12));
}

// A value longer than its entry's 4 bytes lies elsewhere: the field types' sizes decide.
TEST(IfdEntry, TypeSizes)
{
    // The index is the TIFF type number: the rationals 5 and 10 and the double 12 take 8 bytes.
    // Types 0 and 14 lie just outside the known range on either side and have size 0.
    const DWORD sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0};
    for (WORD type = 0; type < sizeof sizes / sizeof sizes[0]; ++type)
        EXPECT_EQ(sizes[type], TypeSize(type)) << "type " << type;
    // The largest WORD shows that a type number far beyond the table also gives 0 and is not used
    // as an index unchecked.
    EXPECT_EQ(0u, TypeSize(0xFFFF));
}

TEST(GpsIfd, ReferenceBlockByteForByte)
{
    // The table takes 2 + 8 * 12 + 4 = 102 bytes and the seven rationals another 56. At base 912
    // the latitude therefore lies at 912 + 102 = 1014 (0x3F6), the longitude 24 bytes on at 1038
    // (0x40E) and the altitude at 1062 (0x426).
    const Bytes little = {
        0x08, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00,
        0x01, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x4E, 0x00, 0x00, 0x00,
        0x02, 0x00, 0x05, 0x00, 0x03, 0x00, 0x00, 0x00, 0xF6, 0x03, 0x00, 0x00,
        0x03, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x45, 0x00, 0x00, 0x00,
        0x04, 0x00, 0x05, 0x00, 0x03, 0x00, 0x00, 0x00, 0x0E, 0x04, 0x00, 0x00,
        0x05, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x06, 0x00, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x26, 0x04, 0x00, 0x00,
        0x0A, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x33, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00,
        0x30, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00, 0xE4, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00,
        0x0B, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00,
        0x0C, 0xD5, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00,
    };
    // Only the numbers change their byte order. The ASCII letters and the version bytes 2, 2, 0, 0
    // stay at the left of their value field, as they are single bytes and not a 32-bit number.
    const Bytes big = {
        0x00, 0x08,
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x04, 0x02, 0x02, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x4E, 0x00, 0x00, 0x00,
        0x00, 0x02, 0x00, 0x05, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0xF6,
        0x00, 0x03, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x45, 0x00, 0x00, 0x00,
        0x00, 0x04, 0x00, 0x05, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x04, 0x0E,
        0x00, 0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x06, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x04, 0x26,
        0x00, 0x0A, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x33, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07,
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xE4, 0x00, 0x00, 0x00, 0x64,
        0x00, 0x00, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x1F,
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64,
        0x00, 0x00, 0xD5, 0x0C, 0x00, 0x00, 0x00, 0x64,
    };
    const GpsFix fix = geotag_test::ReferenceFix();
    EXPECT_EQ(little, BuildGpsIfd(fix, 912, ByteOrder::Little));
    EXPECT_EQ(big, BuildGpsIfd(fix, 912, ByteOrder::Big));
}

TEST(GpsIfd, RationalsPointIntoTheBlockAtItsBase)
{
    for (DWORD base : {0u, 8u, 6004u, 65000u}) {
        const Bytes block = BuildGpsIfd(geotag_test::ReferenceFix(), base, ByteOrder::Big);
        // This is an ASSERT because the reads below index into the block: a shorter one must end
        // the test before they run.
        ASSERT_EQ(158u, block.size());
        // Entry k starts at 2 + 12 * k and its value field 8 bytes further on. 26, 50 and 74 are
        // therefore entries 2, 4 and 6, the latitude, longitude and altitude. Their offsets count
        // from the TIFF start and not from the block, so the base is part of each of them.
        EXPECT_EQ(base + 102, ReadU32(block.data() + 26 + 8, ByteOrder::Big));
        EXPECT_EQ(base + 126, ReadU32(block.data() + 50 + 8, ByteOrder::Big));
        EXPECT_EQ(base + 150, ReadU32(block.data() + 74 + 8, ByteOrder::Big));
    }
}

// New bytes go where they fit first, each on a word boundary.
TEST(TiffSpace, FirstFitOnWordBoundaries)
{
    TiffSpace space(101);
    EXPECT_EQ(102u, space.End()) << "behind an odd end comes a byte of padding";
    // The arguments are the range's start and its end, not its length. Rounded up to 10 it holds
    // 30 bytes. Taking 20 leaves 10, which is why 11 must go to the end of the data while the
    // later request for 10 fits exactly.
    space.Free(9, 40);
    EXPECT_EQ(10u, space.Take(20)) << "a free range starts on a word boundary";
    EXPECT_EQ(102u, space.Take(11)) << "too large for what is left of the range";
    EXPECT_EQ(114u, space.End()) << "an odd size keeps the end on a word boundary";
    EXPECT_EQ(30u, space.Take(10));
    // The range is used up now, so even two bytes go to the end.
    EXPECT_EQ(114u, space.Take(2));
}

// The numerators alone, since NumbersOf checks the denominators itself. The last entry of each
// position is in hundredths of a second. Without an altitude, its number and reference stay 0.
struct Numbers {
    DWORD latitude[3];
    DWORD longitude[3];
    bool hasAltitude;
    DWORD altitude;
    BYTE altitudeRef;
};

// The field of tag among the fix's GPS fields, or null.
const TiffField* FieldOf(const std::vector<TiffField>& fields, WORD tag)
{
    // The result points into the caller's vector, so it is valid only as long as that vector lives
    // and is not changed.
    const auto found = std::find_if(fields.begin(), fields.end(), [tag](const TiffField& f) { return f.tag == tag; });
    return found == fields.end() ? nullptr : &*found;
}

Numbers NumbersOf(const GpsFix& fix)
{
    const std::vector<TiffField> fields = GpsFields(fix, ByteOrder::Little);
    // The fix must yield both position fields, as there is no branch for a missing one. The
    // pointers stay good because fields lives until the function returns.
    const BYTE* latitude = FieldOf(fields, kTagGpsLatitude)->value.data();
    const BYTE* longitude = FieldOf(fields, kTagGpsLongitude)->value.data();
    Numbers n{};
    // A rational takes 8 bytes, the numerator first and the denominator 4 bytes behind it. Degrees
    // and minutes are over 1 and seconds over 100, so 2.28 seconds are stored as 228/100.
    for (int i = 0; i < 3; ++i) {
        n.latitude[i] = ReadU32(latitude + 8 * i, ByteOrder::Little);
        n.longitude[i] = ReadU32(longitude + 8 * i, ByteOrder::Little);
        EXPECT_EQ(i < 2 ? 1u : 100u, ReadU32(latitude + 4 + 8 * i, ByteOrder::Little));
    }
    const TiffField* altitude = FieldOf(fields, kTagGpsAltitude);
    const TiffField* altitudeRef = FieldOf(fields, kTagGpsAltitudeRef);
    n.hasAltitude = altitude != nullptr;
    EXPECT_EQ(n.hasAltitude, altitudeRef != nullptr) << "the altitude comes with its reference";
    // The EXPECT above records a mismatch but does not stop, so both pointers are tested again
    // before either is read.
    if (altitude != nullptr && altitudeRef != nullptr) {
        n.altitude = ReadU32(altitude->value.data(), ByteOrder::Little);
        n.altitudeRef = altitudeRef->value[0];
    }
    return n;
}

TEST(GpsIfd, PositionTextsBecomeRationals)
{
    struct Case {
        const char* latitude;
        DWORD degrees, minutes, hundredths;
    };
    // The two digits before the point are whole minutes and the fraction becomes seconds: 0.038 *
    // 60 = 2.28, so 228 hundredths. Digits are taken by position from the left, so "4" is the tens
    // digit of the degrees and gives 40, not 4.
    const Case latitudes[] = {
        {"4807.038", 48, 7, 228},
        {"4807", 48, 7, 0},        // no fraction
        {"4807.9999", 48, 7, 5999},
        {"4807.5", 48, 7, 3000},
        {"4807.00009", 48, 7, 1},     // 0.54 hundredths round up
        {"4807.00008", 48, 7, 0},     // 0.48 round down
        {"4807.99999", 48, 8, 0},     // 59.9994" rounds to the next minute
        {"4859.99999", 49, 0, 0},     // and on into the next degree
        {"0000.0001", 0, 0, 1},
        {"", 0, 0, 0},             // shorter than the NMEA form: missing digits count 0
        {"48", 48, 0, 0},
        {"4", 40, 0, 0},
    };
    for (const Case& c : latitudes) {
        SCOPED_TRACE(c.latitude);
        const Numbers n = NumbersOf(MakeFix('N', c.latitude, 'E', "01131.000", "0"));
        EXPECT_EQ(c.degrees, n.latitude[0]);
        EXPECT_EQ(c.minutes, n.latitude[1]);
        EXPECT_EQ(c.hundredths, n.latitude[2]);
    }
    // A longitude has three digits for its degrees, so "12345.5" splits into 123 and 45.5 minutes.
    // The member named latitude holds the longitude text in this table.
    const Case longitudes[] = {
        {"01131.000", 11, 31, 0},
        {"12345.5", 123, 45, 3000},
        {"011", 11, 0, 0},
        {"", 0, 0, 0},
    };
    for (const Case& c : longitudes) {
        SCOPED_TRACE(c.latitude);
        const Numbers n = NumbersOf(MakeFix('N', "4807.038", 'W', c.latitude, "0"));
        EXPECT_EQ(c.degrees, n.longitude[0]);
        EXPECT_EQ(c.minutes, n.longitude[1]);
        EXPECT_EQ(c.hundredths, n.longitude[2]);
    }
}

TEST(GpsIfd, ShortTextsNeverReadWhatLiesBehindTheirEnd)
{
    GpsFix fix = MakeFix('N', "", 'E', "", "");
    // Stale digits behind each terminator, as a record that once held a longer text has them.
    std::memcpy(fix.latitude, "4\0" "99999.99999", 14);
    // The 14 bytes are "01", its terminator, ten stale characters and the literal's own
    // terminator.
    std::memcpy(fix.longitude, "01\0" "9999.99999", 14);
    // The literal is split because \0 directly followed by 12 would be read as the single octal
    // escape \012.
    std::memcpy(fix.altitude, "\0" "1234.5", 7);
    const Numbers n = NumbersOf(fix);
    EXPECT_EQ(40u, n.latitude[0]);
    EXPECT_EQ(0u, n.latitude[1]);
    EXPECT_EQ(0u, n.latitude[2]);
    // "01" is filled up from the right with a zero, so it reads as 010, which is 10 degrees.
    EXPECT_EQ(10u, n.longitude[0]);
    EXPECT_EQ(0u, n.longitude[1]);
    EXPECT_EQ(0u, n.longitude[2]);
    EXPECT_FALSE(n.hasAltitude);

    // A text that fills its whole array without a terminator stops at the array's end.
    std::memset(fix.latitude, '1', sizeof fix.latitude);
    EXPECT_EQ(11u, NumbersOf(fix).latitude[0]);
}

TEST(GpsIfd, Altitude)
{
    struct Case {
        const char* altitude;
        unsigned char fixRef;
        DWORD hundredths;
        BYTE ref;
    };
    // Each number is the magnitude in hundredths, rounded to the nearest: 1.154 gives 115.4 and so
    // 115, 1.156 gives 115.6 and so 116. "M" has no digits but still yields an altitude of 0,
    // while the empty text of the test above yields none.
    const Case cases[] = {
        {"545.4", 0, 54540, 0},
        {"1.15", 0, 115, 0},     // 1.15 * 100.0 lies just below 115, and rounds to it
        {"1.154", 0, 115, 0},
        {"1.156", 0, 116, 0},
        {"-3.5", 0, 350, 1},     // below sea level: the magnitude and reference 1
        {"-1.15", 0, 115, 1},
        {"12", 1, 1200, 1},      // the fix's own reference is kept
        {"M", 0, 0, 0},
        {"999999999999", 0, 0xFFFFFFFF, 0}, // too large for 32 bits: the largest numerator
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.altitude);
        GpsFix fix = MakeFix('S', "4807.038", 'W', "01131.000", c.altitude);
        // The reference is set after MakeFix, so that a positive height can be paired with
        // reference 1.
        fix.altitudeRef = c.fixRef;
        const Numbers n = NumbersOf(fix);
        EXPECT_TRUE(n.hasAltitude);
        EXPECT_EQ(c.hundredths, n.altitude);
        EXPECT_EQ(c.ref, n.altitudeRef);
        EXPECT_STREQ(c.altitude, fix.altitude) << "the fix is not changed";
    }
}

// A field's value as text: ASCII without its terminator, rationals as n/d, bytes as numbers.
std::string Rendered(const TiffField& field)
{
    std::string text;
    if (field.type == kTypeAscii) {
        // The count of an ASCII field includes the terminator, so it equals the number of stored
        // bytes. The terminator is then left out of the text.
        EXPECT_EQ(field.count, field.value.size());
        EXPECT_EQ(0, field.value.back()) << "terminated";
        return std::string(field.value.begin(), field.value.end() - 1);
    }
    for (std::size_t i = 0; i < field.count; ++i) {
        if (field.type == kTypeRational)
            text += std::to_string(ReadU32(field.value.data() + 8 * i, ByteOrder::Little)) + "/" +
                    std::to_string(ReadU32(field.value.data() + 8 * i + 4, ByteOrder::Little));
        else
            text += std::to_string(field.value[i]);
        text += i + 1 < field.count ? " " : "";
    }
    return text;
}

// Beside the position: the altitude only with one, the time, the satellites, 2D or 3D, the DOP (PDOP
// in 3D, HDOP in 2D or without a PDOP), speed and course with their references, the date.
TEST(GpsIfd, WhatTheFixKnowsBesideThePosition)
{
    using Fields = std::vector<std::pair<WORD, std::string>>;
    const Fields position = {{0x00, "2 2 0 0"}, {0x01, "N"}, {0x02, "48/1 7/1 228/100"}, {0x03, "E"},
                             {0x04, "11/1 31/1 0/100"}};
    const Fields altitude = {{0x05, "0"}, {0x06, "54540/100"}};
    // Keyed by the name of the fix. The lookup below uses at(), which throws for a fix without an
    // entry here, so one added to the list cannot pass unnoticed.
    const std::map<std::string, Fields> expected = {
        {"ThreeDWithEverything", {{0x07, "12/1 35/1 19500/1000"}, {0x08, "8"}, {0x0A, "3"}, {0x0B, "170/100"},
                                  {0x0C, "K"}, {0x0D, "4148/100"}, {0x0E, "T"}, {0x0F, "8440/100"},
                                  {0x1D, "2026:03:28"}}},
        {"TwoD", {{0x07, "12/1 35/1 19/1"}, {0x08, "3"}, {0x0A, "2"}, {0x0B, "90/100"}, {0x0C, "K"},
                  {0x0D, "4148/100"}, {0x0E, "T"}, {0x0F, "0/100"}, {0x1D, "2026:03:28"}}},
        {"NoDate", {{0x07, "12/1 35/1 19500/1000"}, {0x08, "8"}, {0x0A, "3"}, {0x0B, "170/100"}, {0x0C, "K"},
                    {0x0D, "4148/100"}, {0x0E, "T"}, {0x0F, "8440/100"}}},
        {"NoSpeedNorCourse", {{0x07, "12/1 35/1 19500/1000"}, {0x08, "8"}, {0x0A, "3"}, {0x0B, "90/100"},
                              {0x1D, "2026:03:28"}}},
    };
    for (const geotag_test::DetailedFix& c : geotag_test::DetailedFixes()) {
        SCOPED_TRACE(c.name);
        // The list is put together in ascending tag order: position 0 to 4, altitude 5 and 6, then
        // the rest from 7 on. Comparing whole vectors fails on a missing field, an extra one and a
        // wrong order alike, and TIFF requires the entries of an IFD to be sorted by tag.
        Fields want = position;
        if (c.fix.HasAltitude())
            want.insert(want.end(), altitude.begin(), altitude.end());
        const Fields& details = expected.at(c.name);
        want.insert(want.end(), details.begin(), details.end());
        Fields got;
        for (const TiffField& field : GpsFields(c.fix, ByteOrder::Little))
            got.push_back({field.tag, Rendered(field)});
        EXPECT_EQ(want, got);
    }
}

TEST(GpsIfd, HemispheresAreCopiedUnchanged)
{
    const Bytes block = BuildGpsIfd(MakeFix('S', "4807.038", 'W', "01131.000", "1"), 0, ByteOrder::Big);
    // 14 and 38 are entries 1 and 3, the two hemisphere letters, with the value field 8 bytes into
    // each. The parentheses keep the macro from splitting its arguments at the commas within the
    // braces.
    EXPECT_EQ((Bytes{'S', 0, 0, 0}), View(block.data() + 14 + 8, 4));
    EXPECT_EQ((Bytes{'W', 0, 0, 0}), View(block.data() + 38 + 8, 4));
}

} // namespace
