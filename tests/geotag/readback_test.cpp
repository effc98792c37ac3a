// SPDX-License-Identifier: GPL-3.0-or-later
// Two independent Exif readers, exiftool and exiv2, read the tagged copies: the GPS tags are right,
// every other IFD0, Exif, Interoperability, IFD1 and maker-note tag is unchanged, and so are the
// thumbnail and the previews; exiftool's validation finds nothing new.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "geotag/exif_gps_writer.h"
#include "tests/geotag/geotag_test_support.h"

namespace {

using namespace geotag_test;
using Tags = std::map<std::string, std::string>;

const std::string kPhotos = KORVALO_SOURCE_DIR "/../shared/data/photos";

// What both readers must find for a fix.
struct Expected {
    GpsFix fix;
    double latitude;
    const char* latitudeRef;
    double longitude;
    const char* longitudeRef;
    double altitude;
    const char* altitudeRef;
    const char* latitudeRationals;
    const char* longitudeRationals;
    const char* altitudeRational;
};

const Expected kMunich = {ReferenceFix(), 48.1173, "N", 11.516666666666667, "E", 545.4, "0",
                          "48/1 7/1 228/100", "11/1 31/1 0/100", "54540/100"};
const Expected kBelowSea = {MakeFix('S', "3351.500", 'W', "15112.250", "-3.5"), 33.858333333333333, "S",
                            151.20416666666667, "W", 3.5, "1", "33/1 51/1 3000/100", "151/1 12/1 1500/100", "350/100"};

struct PhotoCase {
    const char* name;
    std::function<std::string(const TempDir&)> source; // empty path: not available here
    const Expected* expected;
    bool ownFixture; // our fixtures carry no vendor maker notes, so no new warning is acceptable
};

void PrintTo(const PhotoCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string Fixture(const TempDir& dir, const std::function<void(photo::Description&)>& change)
{
    photo::Description d = photo::CameraPhoto();
    change(d);
    return Write(dir, "source.jpg", photo::Build(d));
}

std::string RealPhoto(const std::string& name)
{
    const std::string path = kPhotos + "/" + name;
    return std::filesystem::exists(path) ? path : std::string();
}

const PhotoCase kPhotoCases[] = {
    {"LittleEndian", [](const TempDir& dir) { return Fixture(dir, [](photo::Description&) {}); }, &kMunich, true},
    {"BigEndianBelowSeaLevel", [](const TempDir& dir) { return Fixture(dir, [](photo::Description& d) { d.bigEndian = true; }); },
     &kBelowSea, true},
    {"WithoutIfd1", [](const TempDir& dir) { return Fixture(dir, [](photo::Description& d) { d.ifd1 = false; }); }, &kMunich, true},
    {"WithoutExifIfd", [](const TempDir& dir) { return Fixture(dir, [](photo::Description& d) { d.exifIfd = false; }); }, &kMunich,
     true},
    {"DataBehindIfd1",
     [](const TempDir& dir) {
         return Fixture(dir, [](photo::Description& d) {
             d.ifd0.push_back(photo::Behind(photo::Ascii(0x8298, "Korvalo fixture, all rights reserved")));
             for (photo::Field& f : d.exif)
                 f.behindIfd1 = f.tag == 0x927C || f.tag == 0x9286 || f.tag == 0x9003;
             d.interopBehindIfd1 = true;
         });
     },
     &kMunich, true},
    {"BigEndianDataBehindIfd1",
     [](const TempDir& dir) {
         return Fixture(dir, [](photo::Description& d) {
             d.bigEndian = true;
             for (photo::Field& f : d.exif)
                 f.behindIfd1 = f.tag == 0x927C || f.tag == 0x829A;
             d.interopBehindIfd1 = true;
         });
     },
     &kBelowSea, true},
    {"CanonMakerNote",
     [](const TempDir& dir) { return Write(dir, "source.jpg", photo::Build(photo::CanonPhoto(false, false))); }, &kMunich, true},
    {"BigEndianCanonMakerNoteBehindIfd1",
     [](const TempDir& dir) { return Write(dir, "source.jpg", photo::Build(photo::CanonPhoto(true, true))); }, &kBelowSea, true},
    // Structures whose offsets the writer must find: Interoperability values by offset, maker notes with
    // a header (offsets from the TIFF header, or from the note's own start), a SubIFD with a preview,
    // IFD1's strips named by arrays.
    {"InteropValueByOffsetBehindIfd1",
     [](const TempDir& dir) {
         return Fixture(dir, [](photo::Description& d) {
             d.interopExtra = {photo::Ascii(0x1000, "Korvalo fixture image format")};
             d.interopBehindIfd1 = true;
         });
     },
     &kMunich, true},
    {"MakerNoteWithAHeader",
     [](const TempDir& dir) {
         return Write(dir, "source.jpg",
                      photo::Build(photo::MakerNotePhoto(false, false, "Panasonic", std::string("Panasonic\0\0\0", 12), false)));
     },
     &kMunich, true},
    {"BigEndianMakerNoteWithAHeaderBehindIfd1",
     [](const TempDir& dir) {
         return Write(dir, "source.jpg",
                      photo::Build(photo::MakerNotePhoto(true, true, "Panasonic", std::string("Panasonic\0\0\0", 12), false)));
     },
     &kBelowSea, true},
    {"MakerNoteCountingFromItsOwnStart",
     [](const TempDir& dir) {
         return Write(dir, "source.jpg",
                      photo::Build(photo::MakerNotePhoto(false, true, "OLYMPUS IMAGING CORP.",
                                                         std::string("OLYMPUS\0II\x03\0", 12), true)));
     },
     &kMunich, true},
    {"SubIfdWithAPreview", [](const TempDir& dir) { return Fixture(dir, [](photo::Description& d) { d.subIfd = true; }); },
     &kMunich, true},
    {"Ifd1StripArrays", [](const TempDir& dir) { return Fixture(dir, [](photo::Description& d) { d.stripThumbnail = true; }); },
     &kMunich, true},
    {"BigEndianIfd1StripArraysAndSubIfd",
     [](const TempDir& dir) {
         return Fixture(dir, [](photo::Description& d) {
             d.bigEndian = true;
             d.stripThumbnail = true;
             d.subIfd = true;
         });
     },
     &kBelowSea, true},
    // The structures that once made copies faulty or were refused.
    {"PrintImAboveTheGpsPointer",
     [](const TempDir& dir) { return Fixture(dir, [](photo::Description& d) { d.ifd0.push_back(photo::PrintIm()); }); },
     &kMunich, true},
    {"CanonMakerNoteWithFooter",
     [](const TempDir& dir) {
         return Write(dir, "source.jpg", photo::Build(photo::MakerNotePhoto(false, true, "Canon", "", false, true)));
     },
     &kMunich, true},
    {"BigEndianPreviewInAMakerNote",
     [](const TempDir& dir) {
         return Write(dir, "source.jpg",
                      photo::Build(photo::MakerNotePhoto(true, false, "CASIO COMPUTER CO.,LTD.",
                                                         std::string("QVC\0\0\0", 6), false, false, true)));
     },
     &kBelowSea, true},
    {"JfifFirst", [](const TempDir& dir) { return Fixture(dir, [](photo::Description& d) { d.app0First = true; }); }, &kMunich,
     true},
    {"NoExif",
     [](const TempDir& dir) {
         return Fixture(dir, [](photo::Description& d) {
             d.exifBlock = false;
             d.app0First = true;
         });
     },
     &kMunich, true},
    {"EmptyGpsIfd", [](const TempDir& dir) { return Fixture(dir, [](photo::Description& d) { d.gpsIfd = true; }); }, &kMunich,
     true},
    {"Ifd0At10", [](const TempDir& dir) { return Fixture(dir, [](photo::Description& d) { d.ifd0Offset = 10; }); }, &kMunich,
     true},
    {"OddEndOfTheTiffData",
     [](const TempDir& dir) {
         return Fixture(dir, [](photo::Description& d) {
             d.ifd1 = false;
             d.app1Length = 6001;
         });
     },
     &kMunich, true},
    {"App1PaddedToTheFullSegment",
     [](const TempDir& dir) { return Fixture(dir, [](photo::Description& d) { d.app1Length = 65535; }); }, &kBelowSea, true},
    {"canon_ixus", [](const TempDir&) { return RealPhoto("canon-ixus.jpg"); }, &kMunich, false},
    {"canon_40d_jfif_first", [](const TempDir&) { return RealPhoto("Canon_40D.jpg"); }, &kMunich, false},
    {"kodak_dc240", [](const TempDir&) { return RealPhoto("kodak-dc240.jpg"); }, &kBelowSea, false},
    {"jolla", [](const TempDir&) { return RealPhoto("jolla.jpg"); }, &kMunich, false},
};

// "-Group:Tag=value" lines of exiftool -args; repeated tags are kept one after the other.
Tags ExifToolTags(const std::string& path)
{
    const RunResult r = RunProgram({"exiftool", "-api", "validate=1", "-n", "-G1", "-a", "-args", path});
    EXPECT_EQ(0, r.exitCode) << r.err;
    Tags tags;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (line.empty() || line[0] != '-' || equals == std::string::npos)
            continue;
        std::string& value = tags[line.substr(1, equals - 1)];
        value += (value.empty() ? "" : "\n") + line.substr(equals + 1);
    }
    return tags;
}

// "Key   value" lines of exiv2 -PEkv.
Tags Exiv2Tags(const std::string& path)
{
    const RunResult r = RunProgram({"exiv2", "-PEkv", path});
    EXPECT_EQ(0, r.exitCode) << r.err;
    Tags tags;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        const std::size_t value = line.find_first_not_of(' ', space);
        std::string& text = tags[line.substr(0, space)];
        text += (text.empty() ? "" : "\n") + (value == std::string::npos ? std::string() : line.substr(value));
    }
    return tags;
}

std::string Value(const Tags& tags, const std::string& key)
{
    const auto found = tags.find(key);
    return found == tags.end() ? std::string() : found->second;
}

Tags Only(const Tags& tags, const std::vector<std::string>& prefixes, const std::set<std::string>& except)
{
    Tags kept;
    for (const auto& [key, value] : tags)
        for (const std::string& prefix : prefixes)
            if (key.rfind(prefix, 0) == 0 && !except.count(key))
                kept[key] = value;
    return kept;
}

void ExpectNear(double expected, const std::string& text, const char* what)
{
    ASSERT_FALSE(text.empty()) << what << " missing";
    EXPECT_NEAR(expected, std::stod(text), 1e-9 * std::max(1.0, std::fabs(expected))) << what;
}

class ReadBackTest : public testing::TestWithParam<PhotoCase> {
protected:
    void SetUp() override
    {
        source = GetParam().source(dir);
        if (source.empty())
            GTEST_SKIP() << "photo not available";
        destination = dir.File("tagged.jpg");
        const WriteResult r = WritePhoto(source, destination, GetParam().expected->fix);
        ASSERT_EQ(1, r.result) << testing::PrintToString(r.log);
    }

    TempDir dir;
    std::string source;
    std::string destination;
};

TEST_P(ReadBackTest, ExifTool)
{
    if (!HaveProgram("exiftool"))
        GTEST_SKIP() << "exiftool is not installed";
    const Expected& e = *GetParam().expected;
    const Tags before = ExifToolTags(source);
    const Tags after = ExifToolTags(destination);

    EXPECT_EQ("2 2 0 0", Value(after, "GPS:GPSVersionID"));
    EXPECT_EQ(e.latitudeRef, Value(after, "GPS:GPSLatitudeRef"));
    EXPECT_EQ(e.longitudeRef, Value(after, "GPS:GPSLongitudeRef"));
    EXPECT_EQ(e.altitudeRef, Value(after, "GPS:GPSAltitudeRef"));
    ExpectNear(e.latitude, Value(after, "GPS:GPSLatitude"), "latitude");
    ExpectNear(e.longitude, Value(after, "GPS:GPSLongitude"), "longitude");
    ExpectNear(e.altitude, Value(after, "GPS:GPSAltitude"), "altitude");

    // Nothing moves, offsets included; a photo without Exif gains the IFD0 tags Exif asks for.
    const std::vector<std::string> groups = {"IFD0:", "ExifIFD:", "InteropIFD:", "IFD1:", "SubIFD:", "Canon:",
                                             "Panasonic:", "Olympus:", "Casio:", "MakerNotes:"};
    Tags kept = Only(before, groups, {});
    if (!before.count("File:ExifByteOrder"))
        kept.insert({{"IFD0:XResolution", "72"}, {"IFD0:YResolution", "72"}, {"IFD0:ResolutionUnit", "2"},
                     {"IFD0:YCbCrPositioning", "1"}});
    EXPECT_EQ(kept, Only(after, groups, {}));
    // No warning of exiftool's validation that the source did not give.
    std::set<std::string> sourceWarnings;
    std::istringstream warnings(Value(before, "ExifTool:Warning"));
    for (std::string line; std::getline(warnings, line);)
        sourceWarnings.insert(line);
    std::istringstream copyWarnings(Value(after, "ExifTool:Warning"));
    for (std::string line; std::getline(copyWarnings, line);)
        EXPECT_TRUE(sourceWarnings.count(line)) << "new warning: " << line;
    if (GetParam().ownFixture) {
        EXPECT_EQ(Value(before, "ExifTool:Validate"), Value(after, "ExifTool:Validate"));
    }
    // The strips (exiftool gives their file positions) and a SubIFD's preview arrive whole where the
    // copy points.
    std::istringstream sourceStrips(Value(before, "IFD1:StripOffsets"));
    std::istringstream copyStrips(Value(after, "IFD1:StripOffsets"));
    const Bytes sourceBytes = ReadBytes(source);
    const Bytes copyBytes = ReadBytes(destination);
    for (std::size_t from, to; sourceStrips >> from && copyStrips >> to;)
        EXPECT_EQ(Slice(sourceBytes, from, from + 24), Slice(copyBytes, to, to + 24));
    for (const char* preview : {"-JpgFromRaw", "-PreviewImage"}) {
        SCOPED_TRACE(preview);
        const RunResult previewBefore = RunProgram({"exiftool", "-b", preview, source});
        const RunResult previewAfter = RunProgram({"exiftool", "-b", preview, destination});
        EXPECT_EQ(previewBefore.out, previewAfter.out);
    }
    if (before.count("SubIFD:JpgFromRawStart")) {
        EXPECT_FALSE(RunProgram({"exiftool", "-b", "-JpgFromRaw", destination}).out.empty());
    }
    if (GetParam().ownFixture && before.count("Casio:PreviewImage")) {
        const Bytes expected = photo::Thumbnail();
        EXPECT_EQ(std::string(expected.begin(), expected.end()), RunProgram({"exiftool", "-b", "-PreviewImage", destination}).out);
    }

    const RunResult thumbnailBefore = RunProgram({"exiftool", "-b", "-ThumbnailImage", source});
    const RunResult thumbnailAfter = RunProgram({"exiftool", "-b", "-ThumbnailImage", destination});
    EXPECT_EQ(thumbnailBefore.out, thumbnailAfter.out);
    if (before.count("IFD1:ThumbnailLength")) {
        EXPECT_FALSE(thumbnailAfter.out.empty());
    }
    if (GetParam().ownFixture && before.count("IFD1:ThumbnailLength")) {
        const Bytes expected = photo::Thumbnail();
        EXPECT_EQ(std::string(expected.begin(), expected.end()), thumbnailAfter.out);
    }
}

TEST_P(ReadBackTest, Exiv2)
{
    if (!HaveProgram("exiv2"))
        GTEST_SKIP() << "exiv2 is not installed";
    const Expected& e = *GetParam().expected;
    const Tags before = Exiv2Tags(source);
    Tags after = Exiv2Tags(destination);

    const Tags gps = {
        {"Exif.GPSInfo.GPSVersionID", "2 2 0 0"},
        {"Exif.GPSInfo.GPSLatitudeRef", e.latitudeRef},
        {"Exif.GPSInfo.GPSLatitude", e.latitudeRationals},
        {"Exif.GPSInfo.GPSLongitudeRef", e.longitudeRef},
        {"Exif.GPSInfo.GPSLongitude", e.longitudeRationals},
        {"Exif.GPSInfo.GPSAltitudeRef", e.altitudeRef},
        {"Exif.GPSInfo.GPSAltitude", e.altitudeRational},
        {"Exif.GPSInfo.GPSMeasureMode", "3"},
    };
    EXPECT_EQ(gps, Only(after, {"Exif.GPSInfo."}, {}));

    // Nothing moves, so every tag but the GPS pointer stays, what the maker note holds included
    // ("Exif.Canon" takes in Exif.CanonCs. and the like); a photo without Exif gains IFD0's four.
    const std::vector<std::string> groups = {"Exif.Image.", "Exif.Photo.", "Exif.Iop.", "Exif.Thumbnail.", "Exif.Canon",
                                             "Exif.Casio", "Exif.SubImage1."};
    const std::set<std::string> pointer = {"Exif.Image.GPSTag"};
    Tags kept = Only(before, groups, pointer);
    if (kept.empty())
        kept = {{"Exif.Image.XResolution", "72/1"}, {"Exif.Image.YResolution", "72/1"}, {"Exif.Image.ResolutionUnit", "2"},
                {"Exif.Image.YCbCrPositioning", "1"}};
    EXPECT_EQ(kept, Only(after, groups, pointer));
}

INSTANTIATE_TEST_SUITE_P(Photos, ReadBackTest, testing::ValuesIn(kPhotoCases),
                         [](const testing::TestParamInfo<PhotoCase>& info) { return info.param.name; });

// Every field beside the position, as both readers give it, and nothing exiftool's validation
// warns of.
TEST(ReadBackDetails, BothReadersFindWhatTheFixKnows)
{
    if (!HaveProgram("exiftool") || !HaveProgram("exiv2"))
        GTEST_SKIP() << "exiftool or exiv2 is not installed";
    const Tags position = {{"GPS:GPSVersionID", "2 2 0 0"}, {"GPS:GPSLatitudeRef", "N"}, {"GPS:GPSLatitude", "48.1173"},
                           {"GPS:GPSLongitudeRef", "E"}, {"GPS:GPSLongitude", "11.5166666666667"}};
    const std::map<std::string, Tags> expected = {
        {"ThreeDWithEverything", {{"GPS:GPSAltitudeRef", "0"}, {"GPS:GPSAltitude", "545.4"},
                                  {"GPS:GPSTimeStamp", "12:35:19.5"}, {"GPS:GPSSatellites", "8"},
                                  {"GPS:GPSMeasureMode", "3"}, {"GPS:GPSDOP", "1.7"}, {"GPS:GPSSpeedRef", "K"},
                                  {"GPS:GPSSpeed", "41.48"}, {"GPS:GPSTrackRef", "T"}, {"GPS:GPSTrack", "84.4"},
                                  {"GPS:GPSDateStamp", "2026:03:28"}}},
        {"TwoD", {{"GPS:GPSTimeStamp", "12:35:19"}, {"GPS:GPSSatellites", "3"}, {"GPS:GPSMeasureMode", "2"},
                  {"GPS:GPSDOP", "0.9"}, {"GPS:GPSSpeedRef", "K"}, {"GPS:GPSSpeed", "41.48"},
                  {"GPS:GPSTrackRef", "T"}, {"GPS:GPSTrack", "0"}, {"GPS:GPSDateStamp", "2026:03:28"}}},
        {"NoDate", {{"GPS:GPSAltitudeRef", "0"}, {"GPS:GPSAltitude", "545.4"}, {"GPS:GPSTimeStamp", "12:35:19.5"},
                    {"GPS:GPSSatellites", "8"}, {"GPS:GPSMeasureMode", "3"}, {"GPS:GPSDOP", "1.7"},
                    {"GPS:GPSSpeedRef", "K"}, {"GPS:GPSSpeed", "41.48"}, {"GPS:GPSTrackRef", "T"},
                    {"GPS:GPSTrack", "84.4"}}},
        {"NoSpeedNorCourse", {{"GPS:GPSAltitudeRef", "0"}, {"GPS:GPSAltitude", "545.4"},
                              {"GPS:GPSTimeStamp", "12:35:19.5"}, {"GPS:GPSSatellites", "8"},
                              {"GPS:GPSMeasureMode", "3"}, {"GPS:GPSDOP", "0.9"}, {"GPS:GPSDateStamp", "2026:03:28"}}},
    };
    for (const bool bigEndian : {false, true}) {
        TempDir dir;
        const std::string source = Fixture(dir, [bigEndian](photo::Description& d) { d.bigEndian = bigEndian; });
        const Tags before = ExifToolTags(source);
        for (const DetailedFix& c : DetailedFixes()) {
            SCOPED_TRACE(testing::Message() << c.name << (bigEndian ? " big-endian" : " little-endian"));
            const std::string destination = dir.File(std::string(c.name) + ".jpg");
            ASSERT_EQ(1, WritePhoto(source, destination, c.fix).result);
            const Tags after = ExifToolTags(destination);
            Tags want = position;
            want.insert(expected.at(c.name).begin(), expected.at(c.name).end());
            EXPECT_EQ(want, Only(after, {"GPS:"}, {}));
            EXPECT_EQ(Value(before, "ExifTool:Validate"), Value(after, "ExifTool:Validate"));
            EXPECT_EQ(Value(before, "ExifTool:Warning"), Value(after, "ExifTool:Warning"));
            // exiv2 reads the same tags, in rationals.
            const Tags gps = Only(Exiv2Tags(destination), {"Exif.GPSInfo."}, {});
            EXPECT_EQ(want.size(), gps.size());
            for (const auto& [key, value] : want)
                EXPECT_TRUE(gps.count("Exif.GPSInfo." + key.substr(4))) << key;
        }
    }
}

TEST(RealPhotos, OneWithAPositionIsRefused)
{
    const std::string source = RealPhoto("DSCN0010.jpg");
    if (source.empty())
        GTEST_SKIP() << "photo not available";
    TempDir dir;
    EXPECT_EQ(0, WritePhoto(source, dir.File("out.jpg")).result);
    EXPECT_EQ(std::u16string(refusal::kHasGps), GeotagWriter.GetFailure().Category());
    EXPECT_EQ("GPS IFD at 926 holds a position", support::Narrow(GeotagWriter.GetFailure().Detail()));
    EXPECT_FALSE(Exists(dir.File("out.jpg")));
}

} // namespace
