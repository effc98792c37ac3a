// SPDX-License-Identifier: GPL-3.0-or-later
// korvalo-tag --track: photos between, on and beyond track points, across a gap, with a camera clock
// 97 s off and in other time zones; every position checked against exiftool's geotag option on the
// same track and photos with the same offset.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

#include "tests/geotag/raw_builder.h"
#include "tests/track/track_test_support.h"
#include "track/gpx_writer.h"

namespace {

using namespace geotag_test;
using track_test::Moment;

const std::string kTool = KORVALO_TAG_PATH;

// An empty part is found in any text, so an expected message has to hold something for the check
// to mean anything.
bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The same arguments have to give the same bytes: a test below rebuilds a photo this way to show
// that the source file was not changed.
Bytes CameraPhoto(const std::string& cameraTime, const std::string& zone = "")
{
    return photo::Build(photo::CameraPhotoTakenAt(cameraTime, zone));
}

// The camera reading of a UTC moment on a clock offsetSeconds behind UTC, in Exif form.
std::string CameraTime(const char* utc, int offsetSeconds)
{
    char iso[kIsoTimeCapacity];
    // A positive offset makes the camera slow: 10:00:05Z with 97 reads 09:58:28, and with -19800
    // it reads 15:30:05. Adding the offset to the reading gives UTC back, which is the sign
    // --offset uses too.
    FormatIsoTime(Moment(utc) - offsetSeconds * kMillisPerSecond, iso);
    // The first 19 characters are the date and time down to the second, without the zone mark.
    // Positions 4 and 7 are then the dashes and 10 is the T: 2024-05-17T09:58:28 becomes
    // 2024:05:17 09:58:28.
    std::string text(iso, 19);
    text[4] = text[7] = ':';
    text[10] = ' ';
    return text;
}

// A track from another program: two segments with a nine-minute gap, one point without ele.
const char kTrack[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="another logger" xmlns="http://www.topografix.com/GPX/1/1">
<trk><trkseg>
<trkpt lat="48.137000" lon="11.575000"><ele>520</ele><time>2024-05-17T10:00:00Z</time></trkpt>
<trkpt lat="48.137900" lon="11.576200"><ele>522</ele><time>2024-05-17T10:00:10Z</time></trkpt>
<trkpt lat="48.138500" lon="11.578100"><ele>524</ele><time>2024-05-17T10:00:20Z</time></trkpt>
<trkpt lat="48.139800" lon="11.579000"><time>2024-05-17T10:00:30Z</time></trkpt>
<trkpt lat="48.141000" lon="11.579900"><ele>530</ele><time>2024-05-17T10:00:50Z</time></trkpt>
</trkseg><trkseg>
<trkpt lat="48.152000" lon="11.601000"><ele>540</ele><time>2024-05-17T10:10:00Z</time></trkpt>
<trkpt lat="48.152600" lon="11.602400"><ele>541</ele><time>2024-05-17T10:10:30Z</time></trkpt>
</trkseg></trk>
</gpx>
)";

// The coordinates are signed degrees, south and west negative. They count only when tagged is
// true, since 0, 0 is also a real place.
struct Position {
    bool tagged;
    double latitude;
    double longitude;
};

// The GPS position exiftool reads from each photo in folder, by file name.
std::map<std::string, Position> ReadPositions(const std::string& folder)
{
    std::map<std::string, Position> positions;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // With -s3 exiftool prints bare values, one to a line, and with -n plain numbers and
        // single reference letters, which is the shape the sscanf below expects.
        const RunResult r =
            RunProgram({"exiftool", "-n", "-s3", "-GPSLatitude", "-GPSLongitude", "-GPSLatitudeRef", "-GPSLongitudeRef",
                        entry.path().string()});
        Position p{false, 0, 0};
        char latitudeRef = 0, longitudeRef = 0;
        // All four values must be there for a photo to count as tagged; a photo without a position
        // prints nothing and stays false with zeros.
        if (std::sscanf(r.out.c_str(), "%lf\n%lf\n%c\n%c", &p.latitude, &p.longitude, &latitudeRef, &longitudeRef) == 4) {
            p.tagged = true;
            // The sign comes from the reference letter alone. Taking the absolute value first
            // gives the same result whether exiftool printed a signed or an unsigned number.
            p.latitude = latitudeRef == 'S' ? -std::fabs(p.latitude) : std::fabs(p.latitude);
            p.longitude = longitudeRef == 'W' ? -std::fabs(p.longitude) : std::fabs(p.longitude);
        }
        // The key is the bare file name, so the same photo can be looked up in the results of two
        // folders.
        positions[entry.path().filename().string()] = p;
    }
    return positions;
}

double Metres(const Position& a, const Position& b)
{
    const double toRadians = M_PI / 180.0;
    const double dLat = (b.latitude - a.latitude) * toRadians;
    const double dLon = (b.longitude - a.longitude) * toRadians * std::cos(a.latitude * toRadians);
    return 6371000.0 * std::sqrt(dLat * dLat + dLon * dLon);
}

// Gives each test a directory with three folders: the sources in photos, korvalo-tag's results in
// ours, and copies that exiftool edits in exiftool. The track lies beside them as track.gpx, and a
// test may overwrite it.
class TrackTag : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so the tests of this fixture can
        // count on exiftool being there.
        if (!HaveProgram("exiftool"))
            GTEST_SKIP() << "exiftool is not installed";
        for (const char* folder : {"photos", "ours", "exiftool"})
            std::filesystem::create_directory(dir.File(folder));
        // The -1 leaves out the string's terminating zero, which is not part of the XML.
        Write(dir, "track.gpx", Bytes(kTrack, kTrack + sizeof kTrack - 1));
    }

    void AddPhoto(const std::string& name, const Bytes& bytes) { Write(dir, "photos/" + name, bytes); }

    std::vector<std::string> Photos() const
    {
        std::vector<std::string> paths;
        for (const auto& entry : std::filesystem::directory_iterator(dir.File("photos")))
            paths.push_back(entry.path().string());
        // A directory iterator gives no fixed order; sorting makes the command line the same from
        // run to run.
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // Tags every photo with both programs and compares; expectRefused names the photos both leave.
    void ExpectAgreement(const std::vector<std::string>& ourOptions, const std::vector<std::string>& exiftoolOptions,
                         const std::vector<std::string>& expectRefused, RunResult* ours)
    {
        // The order of the arguments matters: the options come first, then the photos, and the
        // output folder is last.
        std::vector<std::string> argv = {kTool, "--track", dir.File("track.gpx")};
        argv.insert(argv.end(), ourOptions.begin(), ourOptions.end());
        for (const std::string& photo : Photos())
            argv.push_back(photo);
        argv.push_back(dir.File("ours"));
        *ours = RunProgram(argv);
        // One refused photo is enough for exit code 1, even though the other photos of the same
        // run are still tagged.
        EXPECT_EQ(expectRefused.empty() ? 0 : 1, ours->exitCode) << ours->err;

        // exiftool edits in place, so it works on copies. copy_file throws when the target exists,
        // so a test that calls this twice has to empty the exiftool folder in between.
        for (const std::string& photo : Photos())
            std::filesystem::copy_file(photo, dir.File("exiftool/" + std::filesystem::path(photo).filename().string()));
        // Both limits are set to 60 s, the --max-gap that korvalo-tag reports when none is given;
        // with exiftool's own longer defaults the two would disagree about the gap.
        // -overwrite_original keeps backup files out of the folder that is read back below.
        std::vector<std::string> exiftool = {"exiftool", "-q", "-q", "-overwrite_original", "-geotag", dir.File("track.gpx"),
                                             "-api", "GeoMaxIntSecs=60", "-api", "GeoMaxExtSecs=60"};
        exiftool.insert(exiftool.end(), exiftoolOptions.begin(), exiftoolOptions.end());
        exiftool.push_back(dir.File("exiftool"));
        RunProgram(exiftool);

        const auto ourPositions = ReadPositions(dir.File("ours"));
        const auto theirPositions = ReadPositions(dir.File("exiftool"));
        // The exiftool folder holds a copy of every source photo, refused ones included, so going
        // through it covers them all.
        for (const auto& [name, theirs] : theirPositions) {
            SCOPED_TRACE(name);
            const bool refused = std::find(expectRefused.begin(), expectRefused.end(), name) != expectRefused.end();
            EXPECT_EQ(!refused, theirs.tagged) << "exiftool";
            const auto mine = ourPositions.find(name);
            // A photo missing from ours and one written there without a position both count as
            // refused.
            EXPECT_EQ(!refused, mine != ourPositions.end() && mine->second.tagged) << "korvalo-tag";
            // A photo that is missing from ours has already failed the check above; the second
            // condition keeps the end iterator from being dereferenced.
            if (!refused && mine != ourPositions.end()) {
                EXPECT_LT(Metres(mine->second, theirs), 1.0);
            }
        }
    }

    TempDir dir;
};

TEST_F(TrackTag, ACameraClock97SecondsSlowAgreesWithExiftoolWithinAMetre)
{
    // The times lie on both sides of the 60 s limit. before-start and after-end are 30 s outside
    // the track, too-early and too-late 90 s. gap-start is 30 s after the last point before the
    // gap, gap-end 20 s before the first one after it, and mid-gap is 250 s and 300 s from the
    // two. between2 falls before the point that has no ele.
    const struct {
        const char* name;
        const char* utc;
    } photos[] = {
        {"between.jpg", "2024-05-17T10:00:05Z"},     {"between2.jpg", "2024-05-17T10:00:27Z"},
        {"on-point.jpg", "2024-05-17T10:00:20Z"},    {"before-start.jpg", "2024-05-17T09:59:30Z"},
        {"too-early.jpg", "2024-05-17T09:58:30Z"},   {"gap-start.jpg", "2024-05-17T10:01:20Z"},
        {"mid-gap.jpg", "2024-05-17T10:05:00Z"},     {"gap-end.jpg", "2024-05-17T10:09:40Z"},
        {"after-end.jpg", "2024-05-17T10:11:00Z"},   {"too-late.jpg", "2024-05-17T10:12:00Z"},
    };
    for (const auto& p : photos)
        AddPhoto(p.name, CameraPhoto(CameraTime(p.utc, 97)));
    RunResult ours;
    // The +00:00 makes exiftool take the camera time as UTC instead of local time, and -geosync
    // adds the same 97 s as --offset. The third list names the photos that both programs must
    // leave untagged.
    ExpectAgreement({"--offset", "+97"}, {"-geotime<${DateTimeOriginal}+00:00", "-geosync=+97"},
                    {"too-early.jpg", "mid-gap.jpg", "too-late.jpg"}, &ours);
    EXPECT_TRUE(Contains(ours.err, "with the offset +97 s (given with --offset)")) << ours.err;
    // The reason names the nearer edge of the gap: from 10:00:50 to 10:05:00 is 250 s, while the
    // next segment begins 300 s later.
    EXPECT_TRUE(Contains(ours.err, "mid-gap.jpg refused: taken 2024-05-17T10:05:00Z, in a gap of the track; the nearest "
                                   "point (2024-05-17T10:00:50Z) is 250 s away, more than --max-gap 60 s"))
        << ours.err;
    EXPECT_TRUE(Contains(ours.err, "too-early.jpg refused: taken 2024-05-17T09:58:30Z, before the track begins")) << ours.err;
    EXPECT_TRUE(Contains(ours.err, "too-late.jpg refused: taken 2024-05-17T10:12:00Z, after the track ends")) << ours.err;
    EXPECT_FALSE(Exists(dir.File("ours/mid-gap.jpg")));
    // The photo is built afresh from the same arguments and compared with the source after the
    // run.
    EXPECT_EQ(CameraPhoto(CameraTime("2024-05-17T10:00:05Z", 97)), ReadBytes(dir.File("photos/between.jpg")))
        << "the source is only read";
}

TEST_F(TrackTag, AnotherTimeZoneFromThePhotosOffsetTimeOriginal)
{
    // A camera set to India's time that writes OffsetTimeOriginal.
    AddPhoto("india.jpg", CameraPhoto(CameraTime("2024-05-17T10:00:05Z", -19800), "+05:30"));
    RunResult ours;
    // No offset goes to either program: korvalo-tag has to find the zone in the photo, and
    // exiftool gets it from the same tag through -geotime.
    ExpectAgreement({}, {"-geotime<${DateTimeOriginal}${OffsetTimeOriginal}"}, {}, &ours);
    // The offset has the opposite sign of the zone, because it is what is added to the camera
    // time: 15:30:05 less 19800 s is 10:00:05Z.
    EXPECT_TRUE(Contains(ours.err, "india.jpg taken 2024-05-17T15:30:05 by the camera, 2024-05-17T10:00:05Z with the "
                                   "offset -19800 s (the photo's OffsetTimeOriginal)"))
        << ours.err;
    // File names are bytes: one that is not UTF-8 is tagged under the same bytes.
    AddPhoto("\xE9t\xE9.jpg", CameraPhoto(CameraTime("2024-05-17T10:00:05Z", -19800), "+05:30"));
    // Runs the tool directly, since a second ExpectAgreement would try to copy india.jpg over the
    // copy that is already there. In the literal, the t and the dot end the hex escapes, as
    // neither is a hex digit.
    const RunResult odd = RunProgram({kTool, "--track", dir.File("track.gpx"), dir.File("photos/\xE9t\xE9.jpg"),
                                      dir.File("ours")});
    EXPECT_EQ(0, odd.exitCode) << odd.err;
    EXPECT_TRUE(std::filesystem::exists(dir.File("ours/\xE9t\xE9.jpg"))) << odd.err;
}

TEST_F(TrackTag, AnotherTimeZoneFromTheSystem)
{
    // A camera without OffsetTimeOriginal on New York's summer time, as the system is.
    AddPhoto("newyork.jpg", CameraPhoto(CameraTime("2024-05-17T10:00:15Z", 4 * 3600)));
    const char* before = std::getenv("TZ");
    // The value is copied because the pointer from getenv may no longer be valid after setenv.
    // Later, before serves only to tell an unset variable from one that was set.
    const std::string saved = before != nullptr ? before : "";
    // A POSIX rule that needs no time zone database: five hours behind UTC, with summer time from
    // the second Sunday in March to the first Sunday in November. A photo from 17 May is therefore
    // four hours behind, 14400 s. It has to be set before the programs are started, as they take
    // it from the environment.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    RunResult ours;
    ExpectAgreement({}, {}, {}, &ours);
    // TZ belongs to the whole process, so it is put back, or unset again if it was not there,
    // before later tests can see it.
    if (before != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    EXPECT_TRUE(Contains(ours.err, "newyork.jpg taken 2024-05-17T06:00:15 by the camera, 2024-05-17T10:00:15Z with the "
                                   "offset +14400 s (the local time zone)"))
        << ours.err;
}

// Tracks as other programs write them, each with a photo halfway between its two points: both
// programs agree on the position, and exiftool writes an altitude only where both points have one.
// exiftool skips a point whose number holds a character reference; XML says it is 48.137.
TEST_F(TrackTag, TracksOfOtherProgramsAgreeWithExiftool)
{
    const std::string a = "<time>2024-05-17T10:00:00Z</time>";
    const std::string b = "<time>2024-05-17T10:00:10Z</time>";
    // In altitude stands whether exiftool should write one. exiftoolReadsIt is true unless a case
    // says otherwise, and false means that only korvalo-tag is run. The points all describe the
    // same walk: 12:00:00+0200 is 10:00:00Z, 4.8137E1 is 48.137, and &#52; is the digit 4. With
    // equal times, counting the earlier point (48.2, 11.7) would move the result by kilometres.
    const struct {
        const char* what;
        std::string points;
        bool altitude;
        bool exiftoolReadsIt = true;
    } cases[] = {
        {"exponents", "<trkseg><trkpt lat=\"4.8137E1\" lon=\"1.1575e1\"><ele>5.2e2</ele>" + a +
                          "</trkpt><trkpt lat=\"48.1379\" lon=\"11.5762\"><ele>522</ele>" + b + "</trkpt></trkseg>", true},
        {"character references", "<trkseg><trkpt lat=\"&#52;8.137\" lon=\"&#x31;1.575\">" + a +
                                     "</trkpt><trkpt lat=\"48.1379\" lon=\"11.5762\">" + b + "</trkpt></trkseg>", false, false},
        {"+0200", "<trkseg><trkpt lat=\"48.137\" lon=\"11.575\"><ele>520</ele><time>2024-05-17T12:00:00+0200</time>"
                  "</trkpt><trkpt lat=\"48.1379\" lon=\"11.5762\"><ele>522</ele>" + b + "</trkpt></trkseg>", true},
        {"trkpt outside trkseg", "<trkpt lat=\"48.137\" lon=\"11.575\">" + a + "</trkpt><trkpt lat=\"48.1379\" lon=\"11.5762\">" +
                                     b + "</trkpt>", false},
        {"equal times, the last counts", "<trkseg><trkpt lat=\"48.137\" lon=\"11.575\">" + a +
                                             "</trkpt><trkpt lat=\"48.2\" lon=\"11.7\">" + b +
                                             "</trkpt><trkpt lat=\"48.1379\" lon=\"11.5762\">" + b + "</trkpt></trkseg>", false},
        {"one side without ele", "<trkseg><trkpt lat=\"48.137\" lon=\"11.575\"><ele>1400</ele>" + a +
                                     "</trkpt><trkpt lat=\"48.1379\" lon=\"11.5762\"><ele></ele>" + b + "</trkpt></trkseg>", false},
    };
    AddPhoto("between.jpg", CameraPhoto(CameraTime("2024-05-17T10:00:05Z", 0)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* folder : {"ours", "exiftool"}) {
            // The folders are emptied for each case: copy_file would throw on the copy from the
            // case before, and an old result in ours could pass for a new one.
            std::filesystem::remove_all(dir.File(folder));
            std::filesystem::create_directory(dir.File(folder));
        }
        const std::string text = "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\"><trk>" + c.points + "</trk></gpx>";
        // Replaces the track that SetUp wrote, under the name that ExpectAgreement passes to both
        // programs.
        Write(dir, "track.gpx", Bytes(text.begin(), text.end()));
        if (c.exiftoolReadsIt) {
            RunResult ours;
            ExpectAgreement({"--offset", "0"}, {"-geotime<${DateTimeOriginal}+00:00"}, {}, &ours);
            const RunResult altitude = RunProgram({"exiftool", "-s3", "-n", "-GPSAltitude", dir.File("exiftool/between.jpg")});
            // exiftool prints nothing for a missing tag, so empty output means that no altitude
            // was written.
            EXPECT_EQ(c.altitude, !altitude.out.empty()) << altitude.out;
        } else {
            EXPECT_EQ(0, RunProgram({kTool, "--track", dir.File("track.gpx"), "--offset", "0", dir.File("photos/between.jpg"),
                                     dir.File("ours")}).exitCode);
        }
        const Position position = ReadPositions(dir.File("ours"))["between.jpg"];
        // This check holds for both branches. The photo is 5 s into 10 s, so it belongs at the
        // midpoint of 48.137, 11.575 and 48.1379, 11.5762. An untagged photo would have 0, 0 and
        // fail by thousands of kilometres.
        EXPECT_LT(Metres(position, Position{true, 48.13745, 11.5756}), 1.0);
    }
}

TEST_F(TrackTag, TheTracksMedianOffsetComesBeforeThePhotosZone)
{
    // Korvalo's own track of the same walk, with the camera clock it measured.
    std::filesystem::create_directory(dir.File("korvalo"));
    GpxWriter writer;
    ASSERT_TRUE(writer.Open(dir.File("korvalo").c_str(), Moment("2024-05-17T10:00:00Z")));
    ASSERT_TRUE(writer.AddPoint(track_test::Point("2024-05-17T10:00:00Z", 48.137, 11.575, 520)));
    ASSERT_TRUE(writer.AddPoint(track_test::Point("2024-05-17T10:00:10Z", 48.1379, 11.5762, 522)));
    PhotoOffset measured{};
    // The clock of the photo's own camera counts, not another camera's.
    const CameraMedian clocks[] = {{"Other Camera", 5000, 3}, {"Korvalo KV-100", 97000, 3}};
    ASSERT_TRUE(writer.AddPhoto(measured, clocks, 2));
    const std::string track = writer.Path();
    // The writer is closed before the tool reads the track, and the path has been copied by then.
    writer.Close();
    // The zone contradicts the median on purpose. The camera reads 09:58:28; with +02:00 that
    // would be 07:58:28Z, long before the track begins, while the median gives 10:00:05Z.
    AddPhoto("a.jpg", CameraPhoto(CameraTime("2024-05-17T10:00:05Z", 97), "+02:00"));
    // A folder given with its trailing slash gets no second one in the line.
    const RunResult r =
        RunProgram({kTool, "--verbose", "--track", track, dir.File("photos/a.jpg"), dir.File("ours") + "/"});
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_TRUE(Contains(r.err, "2024-05-17T10:00:05Z with the offset +97 s (the track's median camera offset)")) << r.err;
    EXPECT_TRUE(Contains(r.out, "gps info written to " + dir.File("ours/a.jpg"))) << r.out;
    const Position position = ReadPositions(dir.File("ours"))["a.jpg"];
    EXPECT_LT(Metres(position, Position{true, 48.13745, 11.5756}), 1.0);
}

TEST_F(TrackTag, BadTracksAndPhotosAreRefusedWithTheReason)
{
    AddPhoto("a.jpg", CameraPhoto(CameraTime("2024-05-17T10:00:05Z", 0)));
    // The lambda is called on the spot and yields a photo that is complete but for its
    // DateTimeOriginal.
    AddPhoto("no-time.jpg", [] {
        photo::Description d = photo::CameraPhoto();
        std::erase_if(d.exif, [](const photo::Field& f) { return f.tag == 0x9003; });
        return photo::Build(d);
    }());
    Write(dir, "bad.gpx", Bytes{'<', 'g', 'p', 'x', '>', '\n', '<', 't', 'r', 'k', '>', '\n', '<', '/', 'g', 'p', 'x', '>'});
    Write(dir, "empty.gpx", Bytes{'<', 'g', 'p', 'x', '/', '>'});
    const std::string photo = dir.File("photos/a.jpg");
    const std::string out = dir.File("ours/a.jpg");
    // exitCode is 1 where a track or photo is refused and 2 where the command line itself is
    // wrong. inErr is a part of the error output, not the whole of it.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
        std::string inErr;
    } cases[] = {
        {"bad GPX", {"--track", dir.File("bad.gpx"), photo, out}, 1,
         dir.File("bad.gpx") + ":3: </gpx> where </trk> (opened on line 2) should close"},
        {"no track", {"--track", dir.File("missing.gpx"), photo, out}, 1, "missing.gpx cannot be read: No such file"},
        {"no points", {"--track", dir.File("empty.gpx"), photo, out}, 1, "holds no track point with a time"},
        {"no camera time", {"--track", dir.File("track.gpx"), dir.File("photos/no-time.jpg"), out}, 1,
         "no-time.jpg refused: the photo has no DateTimeOriginal"},
        {"bad offset", {"--track", dir.File("track.gpx"), "--offset", "97s", photo, out}, 2, "--offset takes seconds"},
        {"negative gap", {"--track", dir.File("track.gpx"), "--max-gap", "-5", photo, out}, 2, "--max-gap takes seconds"},
        {"offset without a track", {"--gga", "$GPGGA,1*00", "--offset", "5", photo, out}, 2, "usage:"},
        {"both ways at once", {"--gga", "$GPGGA,1*00", "--track", dir.File("track.gpx"), photo, out}, 2, "usage:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {kTool};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const RunResult r = RunProgram(argv);
        EXPECT_EQ(c.exitCode, r.exitCode);
        EXPECT_TRUE(Contains(r.err, c.inErr)) << r.err;
    }
    // All the cases name this same output, so one look at the end shows that none of them wrote
    // it.
    EXPECT_FALSE(Exists(out));
}

} // namespace

// RAW photos of each container get their position from the track by their own camera time, in a
// sidecar that also says the moment; the copies are the sources byte for byte.
TEST(TrackTagRaw, RawPhotosGetSidecarsAtTheirCameraTime)
{
    TempDir dir;
    std::filesystem::create_directories(dir.File("photos"));
    std::filesystem::create_directories(dir.File("tagged"));
    Write(dir, "track.gpx", Bytes(kTrack, kTrack + sizeof kTrack - 1));
    // The command line grows as the photos are written below, and the output folder is added after
    // the loop because it has to come last.
    std::vector<std::string> argv = {kTool, "--track", dir.File("track.gpx"), "--offset", "+97"};
    const std::vector<std::pair<raw::Container, std::string>> photos = {
        {raw::Container::TiffLittle, "IMG_0001.CR2"}, {raw::Container::Cr3, "IMG_0002.CR3"}, {raw::Container::Heif, "IMG_0003.HEIC"}};
    for (const auto& [container, name] : photos) {
        raw::Description d;
        d.container = container;
        // The camera reads 09:58:28, and --offset +97 brings it back to 10:00:05Z, halfway between
        // the first two points of kTrack.
        d.dateTimeOriginal = CameraTime("2024-05-17T10:00:05Z", 97);
        Write(dir, "photos/" + name, raw::Build(d));
        argv.push_back(dir.File("photos/" + name));
    }
    argv.push_back(dir.File("tagged"));
    const RunResult r = RunProgram(argv);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const auto& [container, name] : photos) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadBytes(dir.File("tagged/" + name)), ReadBytes(dir.File("photos/" + name)));
        // The sidecar's name is the photo's full name with .xmp added, such as IMG_0001.CR2.xmp.
        // The values are read in the order asked for, which the sscanf below relies on.
        const RunResult read = RunProgram({"exiftool", "-s3", "-n", "-XMP:GPSLatitude", "-XMP:GPSLongitude",
                                           "-XMP:GPSAltitude", "-XMP:GPSDateTime", dir.File("tagged/" + name + ".xmp")});
        double latitude = 0, longitude = 0, altitude = 0;
        char moment[40] = {};
        // The moment contains a space, so it is read up to the end of the line; 39 characters and
        // the terminating zero fill the 40 of the buffer. If a value is missing, the checks after
        // this would only compare zeros, so the test stops here.
        ASSERT_EQ(std::sscanf(read.out.c_str(), "%lf %lf %lf %39[^\n]", &latitude, &longitude, &altitude, moment), 4)
            << read.out;
        // The expected values are the means of the two points around the photo; for the altitude
        // that is (520 + 522) / 2 = 521. A tolerance of 1e-6 degrees is about 0.1 m.
        EXPECT_NEAR(latitude, 48.13745, 1e-6);
        EXPECT_NEAR(longitude, 11.5756, 1e-6);
        EXPECT_NEAR(altitude, 521, 0.01);
        EXPECT_STREQ(moment, "2024:05:17 10:00:05Z");
    }
}
