// SPDX-License-Identifier: GPL-3.0-or-later
// The camera's time of a photo: DateTimeOriginal and OffsetTimeOriginal in either byte order, and
// photos refused with the reason.
#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "tests/geotag/raw_builder.h"
#include "tests/track/track_test_support.h"
#include "track/photo_time.h"

namespace {

using namespace geotag_test;

// Starts from the stock camera photo and replaces its DateTimeOriginal with the given fields, so a
// case that passes no 0x9003 gets a photo without a camera time. Other stock tags stay, and
// passing one of those again would put it in the IFD twice.
photo::Description WithExif(std::vector<photo::Field> exif, bool bigEndian = false)
{
    photo::Description d = photo::CameraPhoto();
    d.bigEndian = bigEndian;
    std::erase_if(d.exif, [](const photo::Field& f) { return f.tag == 0x9003; });
    d.exif.insert(d.exif.end(), exif.begin(), exif.end());
    // TIFF wants the entries of an IFD in ascending tag order, and the new fields were appended at
    // the end.
    std::sort(d.exif.begin(), d.exif.end(), [](const auto& a, const auto& b) { return a.tag < b.tag; });
    return d;
}

// Builds the description, writes it to the same photo.jpg in dir on each call, and returns what
// ReadPhotoTime says of it. The caller looks at the Reason before it uses time.
Reason Read(const TempDir& dir, const photo::Description& d, PhotoTime* time)
{
    return ReadPhotoTime(Wide(Write(dir, "photo.jpg", photo::Build(d))).c_str(), time);
}

TEST(PhotoTime, ReadsTheCameraTimeAndZone)
{
    TempDir dir;
    for (const bool bigEndian : {false, true}) {
        PhotoTime time{};
        ASSERT_FALSE(Read(dir, WithExif({photo::Ascii(0x9003, "2014:12:31 03:05:42"), photo::Ascii(0x9011, "+13:00")},
                                              bigEndian),
                                &time)
                         .Failed());
        // The camera's wall clock is kept as if it were UTC and the zone is not applied to it:
        // 03:05:42 at +13:00 stays 03:05:42Z instead of becoming 14:05:42Z of the day before.
        EXPECT_EQ(track_test::Moment("2014-12-31T03:05:42Z"), time.cameraTime);
        EXPECT_TRUE(time.hasZone);
        EXPECT_EQ(13 * 3600, time.zoneSeconds);
    }
    PhotoTime time{};
    ASSERT_FALSE(Read(dir, WithExif({photo::Ascii(0x9003, "2014:12:31 03:05:42")}), &time).Failed());
    EXPECT_FALSE(time.hasZone);
    // Behind IFD1, where some cameras put long values.
    ASSERT_FALSE(Read(dir, WithExif({photo::Behind(photo::Ascii(0x9003, "2014:12:31 03:05:43"))}), &time).Failed());
    // This reading is one second later than the previous one, so a value left over in the reused
    // time would not pass.
    EXPECT_EQ(track_test::Moment("2014-12-31T03:05:43Z"), time.cameraTime);
}

TEST(PhotoTime, RefusesWithTheReason)
{
    TempDir dir;
    // The camera time here is valid, so the refusal can come only from what app0First changes.
    photo::Description jfif = WithExif({photo::Ascii(0x9003, "2014:12:31 03:05:42")});
    jfif.app0First = true;
    photo::Description noExif = photo::CameraPhoto();
    noExif.exifIfd = false;
    struct Case {
        photo::Description description;
        const char* reason;
    } cases[] = {
        {WithExif({}), "the photo has no DateTimeOriginal"},
        {WithExif({photo::Ascii(0x9003, "0000:00:00 00:00:00")}), "DateTimeOriginal is not a date and time"},
        {WithExif({photo::Short(0x9003, 2014)}), "DateTimeOriginal is not a date and time"},
        {jfif, "no Exif block right after the start of the photo"},
        {noExif, "IFD0 has no Exif IFD"},
    };
    for (const Case& c : cases) {
        PhotoTime time{};
        EXPECT_EQ(c.reason, track_test::Described(Read(dir, c.description, &time)));
    }
    PhotoTime time{};
    Bytes cut = photo::Build(photo::CameraPhoto());
    // 300 bytes end inside the Exif block, so the length it declares runs past the end of the
    // file.
    cut.resize(300);
    EXPECT_EQ("the Exif block is cut short",
              track_test::Described(ReadPhotoTime(Wide(Write(dir, "cut.jpg", cut)).c_str(), &time)));
    // Two bytes of text match none of the accepted formats, and the reason lists what would have
    // been.
    EXPECT_EQ("not a JPEG photo, nor a RAW or HEIF photo with an Exif IFD",
              track_test::Described(ReadPhotoTime(Wide(Write(dir, "notes.txt", Bytes{'h', 'i'})).c_str(), &time)));
    // The system's word for why it cannot be opened.
    EXPECT_EQ("the photo cannot be opened: No such file or directory",
              track_test::Described(ReadPhotoTime(Wide(dir.File("missing.jpg")).c_str(), &time)));
    // A FIFO nobody writes to, named like a photo, is refused at once rather than waited on.
    ASSERT_EQ(mkfifo(dir.File("IMG_0004.JPG").c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, so a plain open would
    // hang the test here instead of failing it.
    EXPECT_EQ("the photo cannot be opened: not a regular file",
              track_test::Described(ReadPhotoTime(Wide(dir.File("IMG_0004.JPG")).c_str(), &time)));
}

} // namespace

// A RAW photo's camera time and camera from wherever its container keeps the Exif IFD and IFD0: the
// TIFF structure in either byte order, CR3's CMT1 and CMT2 boxes, HEIF's Exif item.
TEST(PhotoTime, ReadsRawPhotosOfEachContainer)
{
    TempDir dir;
    for (const raw::Container container :
         {raw::Container::TiffLittle, raw::Container::TiffBig, raw::Container::Cr3, raw::Container::Heif}) {
        SCOPED_TRACE(static_cast<int>(container));
        // Both zone values go through all four containers; the expectations below branch on
        // whether zone has a first character. For -07:30 that gives -(25200 + 1800) = -27000 s.
        for (const char* zone : {"", "-07:30"}) {
            raw::Description d;
            d.container = container;
            d.dateTimeOriginal = "2024:05:17 09:58:28";
            d.offsetTimeOriginal = zone;
            PhotoTime time{};
            // All four containers are written under the same .RAW name, so the extension cannot
            // tell the reader which one it has.
            ASSERT_FALSE(ReadPhotoTime(Wide(Write(dir, "IMG_0001.RAW", raw::Build(d))).c_str(), &time).Failed());
            EXPECT_EQ(track_test::Moment("2024-05-17T09:58:28Z"), time.cameraTime);
            EXPECT_EQ(time.hasZone, zone[0] != 0);
            EXPECT_EQ(time.zoneSeconds, zone[0] != 0 ? -(7 * 3600 + 30 * 60) : 0);
            EXPECT_STREQ("Maker", time.camera) << "IFD0's Make names the camera whose clock it is";
        }
        raw::Description undated;
        undated.container = container;
        undated.dateTimeOriginal = "";
        PhotoTime time{};
        // The reason is the one for an unusable value, not the one for a missing field that a JPEG
        // without tag 0x9003 gets.
        EXPECT_EQ("DateTimeOriginal is not a date and time",
                  track_test::Described(ReadPhotoTime(Wide(Write(dir, "IMG_0002.RAW", raw::Build(undated))).c_str(), &time)));
    }
}

// A HEIF with only DateTimeOriginal, its Exif item in idat or in three pieces: the camera time is read.
TEST(PhotoTime, ReadsHeifExifInIdatAndInPieces)
{
    TempDir dir;
    for (const bool idat : {false, true}) {
        SCOPED_TRACE(idat ? "in idat" : "in three extents");
        raw::Description d;
        d.container = raw::Container::Heif;
        d.dateTimeOriginal = "2024:05:17 09:58:28";
        d.heif.extents = 3;
        // Construction method 1 makes the extent offsets count from the idat box, 0 from the start
        // of the file. Version 0 of iloc has no field for the method, so the idat pass also needs
        // version 1. The extent count stays 3 in both passes.
        d.heif.constructionMethod = idat ? 1 : 0;
        d.heif.ilocVersion = idat ? 1 : 0;
        PhotoTime time{};
        const Reason read = ReadPhotoTime(Wide(Write(dir, "IMG_0001.HEIC", raw::Build(d))).c_str(), &time);
        ASSERT_FALSE(read.Failed()) << track_test::Described(read);
        EXPECT_EQ(track_test::Moment("2024-05-17T09:58:28Z"), time.cameraTime);
        EXPECT_FALSE(time.hasZone);
    }
}
