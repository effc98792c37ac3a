// Tracks from other programs: GPX 1.0 and 1.1, several tracks and segments, points without ele,
// prefixed namespaces; and bad files refused with their line.
#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/text.h"
#include "tests/track/track_test_support.h"

namespace {

using track_test::Described;
using track_test::Moment;
using track_test::Parse;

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
    ASSERT_EQ(4u, old.points.size());
    EXPECT_EQ(1, old.pointsWithoutTime);
    EXPECT_EQ(Moment("2024-05-17T10:00:00Z"), old.points[0].time);
    EXPECT_TRUE(old.points[0].hasElevation);
    EXPECT_DOUBLE_EQ(520.5, old.points[0].elevation);
    EXPECT_FALSE(old.points[1].hasElevation);
    EXPECT_DOUBLE_EQ(48.2, old.points[1].latitude);
    EXPECT_EQ(Moment("2024-05-17T10:00:01.500Z"), old.points[1].time);
    EXPECT_EQ(Moment("2024-05-17T10:00:02Z"), old.points[2].time);
    EXPECT_DOUBLE_EQ(-11.8, old.points[2].longitude);
    // Segments are counted over the whole file, empty ones included.
    EXPECT_EQ(0, old.points[0].segment);
    EXPECT_EQ(1, old.points[2].segment);
    EXPECT_EQ(3, old.points[3].segment);
    EXPECT_FALSE(old.hasMedianOffset);

    // GPX 1.1 under a prefix, with a device's extensions that reuse names GPX has.
    const GpxTrack prefixed = Parse(R"(<g:gpx xmlns:g="http://www.topografix.com/GPX/1/1" version="1.1" creator="x"
    xmlns:ext="http://example.com/ext" xmlns:k="urn:korvalo:gpx:camera-clock:1">
<g:trk><g:trkseg><g:trkpt lat="10" lon="20"><g:ele>5</g:ele><g:time>2024-05-17T10:00:00Z</g:time>
<g:extensions><ext:time>garbage</ext:time><ext:trkpt lat="bad"/></g:extensions></g:trkpt></g:trkseg></g:trk>
<g:extensions><k:cameraClock photos="4" medianOffset="-3599.5"/></g:extensions></g:gpx>)");
    ASSERT_EQ(1u, prefixed.points.size());
    EXPECT_DOUBLE_EQ(5.0, prefixed.points[0].elevation);
    EXPECT_TRUE(prefixed.hasMedianOffset);
    EXPECT_EQ(-3599500, prefixed.medianOffset);
}

TEST(GpxReader, BadFilesAreRefusedWithTheirLine)
{
    struct Case {
        const char* text;
        int line;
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
        const std::string text(c.text, c.text[0] == '\xFF' ? 6 : std::strlen(c.text));
        const Reason refused = ParseGpx(text.data(), text.size(), &track);
        const std::string said = Described(refused);
        EXPECT_EQ(std::u16string(refused.Category()), kNotGpx) << c.text;
        // The detail starts with the line, then says what is wrong there.
        const std::string detail = support::Narrow(refused.Detail());
        EXPECT_EQ(detail.substr(0, detail.find(": ")), std::to_string(c.line)) << c.text << " said: " << said;
        EXPECT_NE(std::string::npos, detail.find(c.says)) << c.text << " said: " << said;
    }
}

TEST(GpxReader, AFileThatCannotBeReadSaysWhy)
{
    geotag_test::TempDir dir;
    GpxTrack track;
    const Reason missing = ReadGpx(dir.File("missing.gpx").c_str(), &track);
    EXPECT_EQ("cannot be read: No such file or directory", Described(missing));
    EXPECT_EQ(ENOENT, missing.Error());
    const Reason folder = ReadGpx(dir.Path().c_str(), &track);
    EXPECT_EQ(EISDIR, folder.Error());
    EXPECT_EQ(std::u16string(folder.Category()), u"cannot be read");
}

} // namespace
