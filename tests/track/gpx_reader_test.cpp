// SPDX-License-Identifier: GPL-3.0-or-later
// Tracks from other programs: GPX 1.0 and 1.1, several tracks and segments, points without ele,
// prefixed namespaces; and bad files refused with their line.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/text.h"
#include "tests/track/track_test_support.h"

namespace {

using track_test::Described;
using track_test::Moment;
using track_test::Parse;

// Feeds GPX text and files to the reader and checks the points, segments, camera-clock offset and
// refusals that come back. Inline documents go through Parse or ParseGpx, while missing, special
// and shrinking files go through ReadGpx with real paths. Tables of cases keep the expected values
// beside the input, and the loops over them name the case in the failure output. A refusal is a
// Reason, which the tests take apart into category, detail and error number or read as one text
// through Described.
TEST(GpxReader, TracksOfOtherProgramsInEitherVersion)
{
    // GPX 1.0 without a namespace prefix, a waypoint and a route to pass over, two tracks.
    const GpxTrack old = Parse(R"(<?xml version="1.0" encoding="ISO-8859-1" standalone="yes"?>
<!DOCTYPE gpx [ <!ENTITY x "y"> ]>
<gpx version="1.0" creator="logger" xmlns="http://www.topografix.com/GPX/1/0">
<time>2024-05-17T10:00:00Z</time>
<wpt lat="1" lon="2"><time>2000-01-01T00:00:00Z</time></wpt>
<rte><rtept lat="3" lon="4"><time>2000-01-01T00:00:00Z</time></rtept></rte>
<trk><name>one &amp; two</name><trkseg>
  <trkpt lat="48.1" lon="11.5"><ele>520.5</ele><time>2024-05-17T10:00:00Z</time><course>12</course></trkpt>
  <trkpt lat=' 48.2 ' lon="11.6"><time>2024-05-17T10:00:01.5Z</time></trkpt>
  <trkpt lat="48.3" lon="11.7"><!-- no time --></trkpt>
</trkseg></trk>
<trk><trkseg><trkpt lat="-48.4" lon="-11.8"><time><![CDATA[2024-05-17T12:00:02+02:00]]></time></trkpt></trkseg>
<trkseg/><trkseg><trkpt lat="0" lon="0"><time>2024-05-17T10:00:03Z</time></trkpt></trkseg></trk>
</gpx>
)");
    // Five trkpt stand in the tracks, but the one at 48.3 has no time and is counted in
    // pointsWithoutTime instead. The waypoint and the route point have times and still add nothing
    // here.
    ASSERT_EQ(4u, old.points.size());
    EXPECT_EQ(1, old.pointsWithoutTime);
    EXPECT_EQ(Moment("2024-05-17T10:00:00Z"), old.points[0].time);
    EXPECT_TRUE(old.points[0].hasElevation);
    EXPECT_DOUBLE_EQ(520.5, old.points[0].elevation);
    EXPECT_FALSE(old.points[1].hasElevation);
    EXPECT_DOUBLE_EQ(48.2, old.points[1].latitude);
    // The .5 is a fraction of a second, 500 ms, not 5 ms.
    EXPECT_EQ(Moment("2024-05-17T10:00:01.500Z"), old.points[1].time);
    // 12:00:02 at +02:00 is 10:00:02 UTC, and the CDATA section around it reads as plain text.
    EXPECT_EQ(Moment("2024-05-17T10:00:02Z"), old.points[2].time);
    EXPECT_DOUBLE_EQ(-11.8, old.points[2].longitude);
    // Segments are counted over the whole file, empty ones included.
    EXPECT_EQ(0, old.points[0].segment);
    EXPECT_EQ(1, old.points[2].segment);
    // The first track has segment 0. The second has 1 with a point, 2 empty and 3 with the point
    // at 0, 0.
    EXPECT_EQ(3, old.points[3].segment);
    EXPECT_FALSE(old.hasMedianOffset);

    // GPX 1.1 under a prefix, with a device's extensions that reuse names GPX has.
    const GpxTrack prefixed = Parse(R"(<g:gpx xmlns:g="http://www.topografix.com/GPX/1/1" version="1.1" creator="x"
    xmlns:ext="http://example.com/ext" xmlns:k="urn:korvalo:gpx:camera-clock:1">
<g:trk><g:trkseg><g:trkpt lat="10" lon="20"><g:ele>5</g:ele><g:time>2024-05-17T10:00:00Z</g:time>
<g:extensions><ext:time>garbage</ext:time><ext:trkpt lat="bad"/></g:extensions></g:trkpt></g:trkseg></g:trk>
<g:extensions><k:cameraClock photos="4" medianOffset="-3599.5"/></g:extensions></g:gpx>)");
    // The ext:trkpt with its bad lat and the ext:time must not be taken for GPX's own elements,
    // although their local names are the same.
    ASSERT_EQ(1u, prefixed.points.size());
    EXPECT_DOUBLE_EQ(5.0, prefixed.points[0].elevation);
    EXPECT_TRUE(prefixed.hasMedianOffset);
    // The file gives seconds and the track holds milliseconds, so -3599.5 becomes -3599500. This
    // cameraClock names no camera, which is why its value lands in medianOffset and not in
    // cameraClocks.
    EXPECT_EQ(-3599500, prefixed.medianOffset);
}

TEST(GpxReader, BadFilesAreRefusedWithTheirLine)
{
    struct Case {
        const char* text;
        int line;
        // Only a part of the detail; it is searched for, so the wording around it is free to
        // differ.
        const char* says;
    } cases[] = {
        {"", 1, "no <gpx> element"},
        {"<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"></kml>", 2, "root element is <kml>"},
        {"<gpx>\n<trk>\n<trkseg>\n</trk>\n</gpx>", 4, "</trk> where </trkseg> (opened on line 3) should close"},
        {"<gpx>\n<trk><trkseg>\n<trkpt lat=\"48.1\" lon=\"11.5\"><time>2024-05-17T10:00:00Z</time></trkpt>\n", 4,
         "the file ends inside <trkseg>"},
        {"<gpx><trk><trkseg>\n<trkpt lat=\"48.1\"><time>2024-05-17T10:00:00Z</time></trkpt></trkseg></trk></gpx>", 2,
         "a trkpt without its lon attribute"},
        {"<gpx><trk><trkseg>\n\n<trkpt lat=\"91\" lon=\"11.5\"/></trkseg></trk></gpx>", 3, "lat=\"91\" is no latitude"},
        {"<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"2\">\n<time>yesterday</time></trkpt></trkseg></trk></gpx>", 2,
         "<time>yesterday</time> is not a date and time"},
        {"<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"2\">\n<ele>high</ele></trkpt></trkseg></trk></gpx>", 2,
         "<ele>high</ele> is not a number"},
        {"<gpx>\n<trk name=x></trk></gpx>", 2, "the value of name is not quoted"},
        {"<gpx a=\"1\" a=\"2\"></gpx>", 1, "the attribute a appears twice"},
        {"<gpx>\nfish & chips</gpx>", 2, "an '&' that starts no"},
        {"<gpx></gpx>\n<gpx></gpx>", 2, "a second root element"},
        {"<gpx></gpx>\ntrailing", 2, "text outside the <gpx> element"},
        {"<gpx><!-- never closed\n</gpx>", 1, "a comment is never closed"},
        {"<gpx>\n<trk", 2, "the tag <trk> is never closed"},
        {"\xFF\xFE<\0g\0", 1, "UTF-16"},
    };
    for (const Case& c : cases) {
        GpxTrack track;
        // The UTF-16 case contains zero bytes, and strlen would stop after 3 of its 6. Its first
        // byte, FF, selects the fixed length.
        const std::string text(c.text, c.text[0] == '\xFF' ? 6 : std::strlen(c.text));
        const Reason refused = ParseGpx(text.data(), text.size(), &track);
        const std::string said = Described(refused);
        EXPECT_EQ(std::u16string(refused.Category()), kNotGpx) << c.text;
        // The detail starts with the line, then says what is wrong there.
        const std::string detail = support::Narrow(refused.Detail());
        // What stands before the first colon and space must be the bare number, as in a detail
        // that begins "4: ".
        EXPECT_EQ(detail.substr(0, detail.find(": ")), std::to_string(c.line)) << c.text << " said: " << said;
        EXPECT_NE(std::string::npos, detail.find(c.says)) << c.text << " said: " << said;
    }
}

// What exiftool reads right in files of other programs.
TEST(GpxReader, NumbersZonesAndPointsAsOtherProgramsWriteThem)
{
    const struct {
        const char* what;
        const char* body; // inside <gpx>
        // Without track points, timed route points come before timed waypoints: the case with both
        // expects the route's 3, 4. Where the route point has no time, the waypoint's 5, 6 is
        // expected.
        GpxPoints source;
        double latitude;
        double longitude;
        // Expected in UTC: 12:00:00+0200 and 12:00:00+02:00 are both 10:00:00Z.
        const char* time;
        // False for an empty ele just as for a missing one. Empty is neither 0 metres nor a fault,
        // unlike a text such as "high", which is refused.
        bool hasElevation;
        // Compared only where hasElevation is true; the 0 in the other rows is a filler.
        double elevation;
    } cases[] = {
        {"an exponent", "<trk><trkseg><trkpt lat=\"4.81E1\" lon=\"-9.0E-4\"><ele>1.4e3</ele><time>2024-05-17T10:00:00Z</time></trkpt></trkseg></trk>",
         GpxPoints::Track, 48.1, -0.0009, "2024-05-17T10:00:00Z", true, 1400},
        {"character references", "<trk><trkseg><trkpt lat=\"&#52;8.1\" lon=\"&#x31;1.5\"><ele>&#53;00</ele><time>2024-05-17T10:00:00&#x5A;</time></trkpt></trkseg></trk>",
         GpxPoints::Track, 48.1, 11.5, "2024-05-17T10:00:00Z", true, 500},
        {"<ele></ele> and +0200", "<trk><trkseg><trkpt lat=\"1\" lon=\"2\"><ele></ele><time>2024-05-17T12:00:00+0200</time></trkpt></trkseg></trk>",
         GpxPoints::Track, 1, 2, "2024-05-17T10:00:00Z", false, 0},
        {"<ele/> and +02:00", "<trk><trkseg><trkpt lat=\"1\" lon=\"2\"><ele/><time>2024-05-17T12:00:00+02:00</time></trkpt></trkseg></trk>",
         GpxPoints::Track, 1, 2, "2024-05-17T10:00:00Z", false, 0},
        {"trkpt outside trkseg", "<trk><trkpt lat=\"1\" lon=\"2\"><time>2024-05-17T10:00:00Z</time></trkpt></trk>",
         GpxPoints::Track, 1, 2, "2024-05-17T10:00:00Z", false, 0},
        {"timed route points", "<wpt lat=\"5\" lon=\"6\"><time>2024-05-17T10:00:00Z</time></wpt><rte><rtept lat=\"3\" lon=\"4\"><time>2024-05-17T10:00:00Z</time></rtept></rte>",
         GpxPoints::Route, 3, 4, "2024-05-17T10:00:00Z", false, 0},
        {"timed waypoints only", "<wpt lat=\"5\" lon=\"6\"><ele>7</ele><time>2024-05-17T10:00:00Z</time></wpt><rte><rtept lat=\"3\" lon=\"4\"/></rte>",
         GpxPoints::Waypoints, 5, 6, "2024-05-17T10:00:00Z", true, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const GpxTrack track = Parse(std::string("<gpx xmlns=\"http://www.topografix.com/GPX/1/1\">") + c.body + "</gpx>");
        // Ends the test when the count differs, because points[0] is read below.
        ASSERT_EQ(1u, track.points.size());
        EXPECT_EQ(c.source, track.source);
        EXPECT_DOUBLE_EQ(c.latitude, track.points[0].latitude);
        EXPECT_DOUBLE_EQ(c.longitude, track.points[0].longitude);
        EXPECT_EQ(Moment(c.time), track.points[0].time);
        EXPECT_EQ(c.hasElevation, track.points[0].hasElevation);
        if (c.hasElevation) {
            EXPECT_DOUBLE_EQ(c.elevation, track.points[0].elevation);
        }
    }
}

TEST(GpxReader, AFileThatCannotBeReadSaysWhy)
{
    geotag_test::TempDir dir;
    GpxTrack track;
    const Reason missing = ReadGpx(dir.File("missing.gpx").c_str(), &track);
    EXPECT_EQ("cannot be read: No such file or directory", Described(missing));
    // The error number is kept beside the text, so the cause can be told without comparing words.
    EXPECT_EQ(ENOENT, missing.Error());
    // Refused at once, never opened for reading: a FIFO without a writer, a device, a folder.
    const std::string fifo = dir.File("fifo.gpx");
    // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero has no end,
    // so a reader that took either for a track could hang the test.
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    for (const std::string& path : {fifo, std::string("/dev/zero"), std::string(dir.Path())})
        EXPECT_EQ("not a regular file", Described(ReadGpx(path.c_str(), &track))) << path;
}

// A track cut shorter by another program while it is read is an error, never SIGBUS.
TEST(GpxReader, AFileThatShrinksWhileItIsReadIsAnError)
{
    geotag_test::TempDir dir;
    const std::string path = dir.File("shrinking.gpx");
    std::string text = "<gpx><trk><trkseg>";
    // More than 8 MiB of points, so that the read lasts long enough for a cut to land inside it.
    while (text.size() < (8u << 20))
        text += "<trkpt lat=\"1\" lon=\"2\"><time>2024-05-17T10:00:00Z</time></trkpt>\n";
    text += "</trkseg></trk></gpx>";
    int shrunk = 0;
    for (int round = 0; round < 20; ++round) {
        {
            // Every round needs the whole text again, as the last cut left 4096 bytes. The block
            // closes the stream, which flushes it before the thread starts.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << text;
        }
        std::thread cut([&] {
            // Round 0 cuts at once and each later round waits 500 microseconds longer, up to 9.5
            // ms in round 19, so the cuts meet the read at different stages.
            usleep(static_cast<useconds_t>(round * 500));
            EXPECT_EQ(0, truncate(path.c_str(), 4096));
        });
        GpxTrack track;
        const Reason read = ReadGpx(path.c_str(), &track);
        // Joined before the round ends: the thread uses round and path by reference, and a late
        // cut would hit the next round's file.
        cut.join();
        // Read whole before the cut, cut while read, or read after the cut as a file that ends early.
        if (read.Failed()) {
            ++shrunk;
            // The first 4096 bytes alone end inside the trkseg, so a read that saw only those is
            // refused as not GPX.
            EXPECT_TRUE(Described(read).find("shrank") != std::string::npos ||
                        std::u16string(read.Category()) == kNotGpx)
                << Described(read);
        }
    }
    // A read that finishes before its cut is fine, but if all 20 did, the test would have shown
    // nothing.
    EXPECT_GT(shrunk, 0) << "no read was ever cut";
}

} // namespace
