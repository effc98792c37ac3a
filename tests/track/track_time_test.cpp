// SPDX-License-Identifier: GPL-3.0-or-later
// Times, positions and the match of a moment to a track: the pure pieces under the track.
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "tests/track/track_test_support.h"
#include "track/camera_clock.h"
#include "track/track_match.h"

namespace {

using track_test::Moment;
using track_test::Point;

// Days count from 1970-01-01 as day 0 and are negative before it. 1900-03-01 is there because 1900
// is no leap year: 1900-01-01 is day -25567, and 31 + 28 days later is -25508; a wrongly counted
// 29 February would give -25507. 2000, by contrast, does have its 29 February.
TEST(UtcTime, CalendarRoundTripsAcrossLeapDaysAndCenturies)
{
    for (const auto& [y, m, d, days] : {std::tuple{1970, 1, 1, 0LL}, {2000, 2, 29, 11016LL}, {1900, 3, 1, -25508LL},
                                        {2100, 2, 28, 47540LL}, {1969, 12, 31, -1LL}}) {
        EXPECT_EQ(days, DaysFromCivil(y, m, d)) << y << "-" << m << "-" << d;
        int year = 0, month = 0, day = 0;
        CivilFromDays(days, &year, &month, &day);
        EXPECT_EQ(std::tuple(y, m, d), std::tuple(year, month, day));
    }
}

TEST(UtcTime, NmeaTimesAndDates)
{
    UtcMillis millis = 0;
    EXPECT_TRUE(ParseNmeaTime("030719.000", &millis));
    EXPECT_EQ((3 * 3600 + 7 * 60 + 19) * 1000, millis);
    EXPECT_TRUE(ParseNmeaTime("214350", &millis));
    EXPECT_EQ((21 * 3600 + 43 * 60 + 50) * 1000, millis);
    EXPECT_TRUE(ParseNmeaTime("235946.005", &millis));
    EXPECT_EQ((23 * 3600 + 59 * 60 + 46) * 1000 + 5, millis);
    // In turn: nothing, no seconds, hour 24, minute 60, a letter for a digit, a point with no
    // digits after it, and a letter within the fraction.
    for (const char* bad : {"", "2143", "246000", "216000", "21435a", "214350.", "214350.0x"})
        EXPECT_FALSE(ParseNmeaTime(bad, &millis)) << bad;

    long long days = 0;
    // The order is day, month, two-digit year, and the century has to be chosen: 14 becomes 2014
    // while 80 becomes 1980. Refused below are 31 February, month 13, zeros for day and month, and
    // texts that are not six digits long.
    EXPECT_TRUE(ParseNmeaDate("311214", &days));
    EXPECT_EQ(DaysFromCivil(2014, 12, 31), days);
    EXPECT_TRUE(ParseNmeaDate("050180", &days));
    EXPECT_EQ(DaysFromCivil(1980, 1, 5), days);
    for (const char* bad : {"", "3112", "310214", "000000", "311314", "3112145"})
        EXPECT_FALSE(ParseNmeaDate(bad, &days)) << bad;
}

// NearestMoment gets only a time of day and picks the date that brings it closest to the
// reference. For 00:00:02 and 235959 the same date would be 86397 s ahead, the day before only 3 s
// back, so the day before wins. The last row is a tie, 12 hours either way, and the earlier moment
// is expected.
TEST(UtcTime, NearestDateAroundMidnight)
{
    struct Case {
        const char* reference;
        const char* timeOfDay;
        const char* expected;
    } cases[] = {
        {"2026-12-22T10:51:03Z", "105100", "2026-12-22T10:51:00Z"},
        // Just after midnight by the clock, the receiver's last second of the day before.
        {"2026-12-22T00:00:02Z", "235959", "2026-12-21T23:59:59Z"},
        {"2026-12-31T23:59:58Z", "000001", "2027-01-01T00:00:01Z"},
        {"2024-02-29T12:00:00Z", "000000", "2024-02-29T00:00:00Z"},
    };
    for (const Case& c : cases) {
        UtcMillis millis = 0;
        ASSERT_TRUE(ParseNmeaTime(c.timeOfDay, &millis));
        EXPECT_EQ(Moment(c.expected), NearestMoment(Moment(c.reference), millis)) << c.reference << " " << c.timeOfDay;
    }
}

// A zone is subtracted to reach UTC, so 05:37:19+02:30 is 03:07:19Z, and 22:07:19-05:00 falls on
// the next day. A text without a zone is read as UTC. Fractions are decimal, so .25 is 250 ms;
// they come back as three digits, and whole seconds come back with no fraction.
TEST(UtcTime, IsoTimesInAndOut)
{
    struct Case {
        const char* text;
        const char* utc; // nullptr: refused
    } cases[] = {
        {"2014-12-31T03:07:19Z", "2014-12-31T03:07:19Z"},
        {"2014-12-31T03:07:19.250Z", "2014-12-31T03:07:19.250Z"},
        {"2014-12-31T03:07:19.25Z", "2014-12-31T03:07:19.250Z"},
        {"2014-12-31T03:07:19", "2014-12-31T03:07:19Z"},
        {"2014-12-31T05:37:19+02:30", "2014-12-31T03:07:19Z"},
        {"2014-12-30T22:07:19-05:00", "2014-12-31T03:07:19Z"},
        {"2014-02-30T03:07:19Z", nullptr},
        {"2014-12-31 03:07:19Z", nullptr},
        {"2014-12-31T03:07Z", nullptr},
        {"2014-12-31T03:07:19ZZ", nullptr},
        {"2014-12-31T05:07:19+0200", "2014-12-31T03:07:19Z"},
        {"2014-12-31T03:07:19+020", nullptr},
        {"2014-12-31T03:07:19+02:0", nullptr},
    };
    for (const Case& c : cases) {
        UtcMillis moment = 0;
        const bool parsed = ParseIsoTime(c.text, std::strlen(c.text), &moment);
        // Both directions are checked at once: a row with a null utc must be refused and every
        // other row must parse. Only a parsed moment goes on to be formatted.
        ASSERT_EQ(c.utc != nullptr, parsed) << c.text;
        if (!parsed)
            continue;
        char text[kIsoTimeCapacity];
        FormatIsoTime(moment, text);
        EXPECT_STREQ(c.utc, text);
    }
    char name[kIsoTimeCapacity];
    // The compact form drops the milliseconds instead of rounding them: 03.700 s stays 03.
    FormatCompactTime(Moment("2026-12-22T10:51:03.700Z"), name);
    EXPECT_STREQ("20261222T105103Z", name);
}

TEST(UtcTime, ExifTimesAndZones)
{
    UtcMillis moment = 0;
    // An Exif time carries no zone, so the camera's wall-clock reading is taken as if it were UTC;
    // the zone is parsed separately.
    EXPECT_TRUE(ParseExifTime("2024:05:17 10:15:30", &moment));
    EXPECT_EQ(Moment("2024-05-17T10:15:30Z"), moment);
    // Zeros and blanks have the right length and separators but hold no date, so they must be
    // refused and not turned into some moment.
    for (const char* bad : {"0000:00:00 00:00:00", "    :  :     :  :  ", "2024-05-17 10:15:30", "2024:05:17 25:15:30", ""})
        EXPECT_FALSE(ParseExifTime(bad, &moment)) << bad;
    int seconds = 0;
    // The zone comes out as signed seconds east of UTC: +05:30 is 5 * 3600 + 30 * 60 = 19800. The
    // sign and both two-digit groups are required.
    EXPECT_TRUE(ParseExifZone("+05:30", &seconds));
    EXPECT_EQ(19800, seconds);
    EXPECT_TRUE(ParseExifZone("-08:00", &seconds));
    EXPECT_EQ(-28800, seconds);
    for (const char* bad : {"05:30", "+5:30", "+05-30", "   :  ", ""})
        EXPECT_FALSE(ParseExifZone(bad, &seconds)) << bad;
}

TEST(TrackPoint, NmeaTextsToDegreesAndBack)
{
    double degrees = 0;
    // The last two digits before the point are whole minutes and those before them degrees, two
    // for a latitude and three for a longitude, which is why the caller must say which it is.
    // 3747.0873 is 37 degrees and 47.0873 minutes; S and W make the result negative.
    EXPECT_TRUE(DegreesFromNmea("3747.0873", 'S', false, &degrees));
    EXPECT_NEAR(-(37 + 47.0873 / 60), degrees, 1e-12);
    EXPECT_TRUE(DegreesFromNmea("17518.8938", 'E', true, &degrees));
    EXPECT_NEAR(175 + 18.8938 / 60, degrees, 1e-12);
    EXPECT_TRUE(DegreesFromNmea("00339.1630", 'W', true, &degrees));
    EXPECT_NEAR(-(3 + 39.163 / 60), degrees, 1e-12);
    struct Bad {
        const char* text;
        char hemisphere;
        bool longitude;
    } bad[] = {{"", 'N', false},          {"4807.038", 'E', false}, {"9100.000", 'N', false}, {"4860.000", 'N', false},
               {"18100.000", 'E', true}, {"48O7.038", 'N', false}, {"4807.", 'N', false},    {"07.038", 'N', false},
               {"4807.038", ',', false}};
    for (const Bad& b : bad)
        EXPECT_FALSE(DegreesFromNmea(b.text, b.hemisphere, b.longitude, &degrees)) << b.text;

    // Six decimals of minutes, and 59.9999999 minutes carried into the next degree.
    GpsFix fix{};
    FixFromPoint(TrackPoint{0, -37.784788333, 175.314896667, 59.94, true, 0}, &fix);
    EXPECT_STREQ("3747.087300", fix.latitude);
    EXPECT_EQ('S', fix.latitudeRef);
    EXPECT_STREQ("17518.893800", fix.longitude);
    EXPECT_EQ('E', fix.longitudeRef);
    EXPECT_STREQ("59.94", fix.altitude);
    // 47.99999999999 degrees leaves 59.9999999994 minutes, which six decimals would print as
    // 60.000000, a minute value DegreesFromNmea refuses. The carry has to happen after rounding.
    // The point also has no elevation, so the altitude must stay empty and not read 0.
    FixFromPoint(TrackPoint{0, 47.99999999999, -8.5, 0, false, 0}, &fix);
    EXPECT_STREQ("4800.000000", fix.latitude);
    EXPECT_STREQ("00830.000000", fix.longitude);
    EXPECT_EQ('W', fix.longitudeRef);
    EXPECT_STREQ("", fix.altitude);
}

// An empty clock answers 0. With an even count the two middle offsets are averaged: (97400 +
// 96600) / 2 = 97000. Adding 3600000 makes 97400 the middle of three, and Agreeing then counts
// only the two offsets close to it.
TEST(CameraClock, MedianOfOddEvenAndOutliers)
{
    CameraClock clock;
    EXPECT_EQ(0, clock.Median());
    clock.Add(97400);
    EXPECT_EQ(97400, clock.Median());
    clock.Add(96600);
    EXPECT_EQ(97000, clock.Median());
    // A photo whose save was noticed late does not move the median far.
    clock.Add(3600000);
    EXPECT_EQ(97400, clock.Median());
    EXPECT_EQ(3, clock.Count());
    EXPECT_EQ(2, clock.Agreeing());
}

TEST(CameraClock, CountsEveryPhotoAndTakesTheMedianOfTheNewest)
{
    static CameraClock clock;
    // A static object outlives the test body, so when the test is repeated in one process, Clear
    // is what makes the run start from an empty clock.
    clock.Clear();
    for (int i = 0; i < CameraClock::kSample; ++i)
        clock.Add(97000);
    // The camera's clock is set anew: once most of the newest sample is of the new setting, so is the median.
    for (int i = 0; i < CameraClock::kSample / 2 - 1; ++i)
        clock.Add(-3600000);
    // The sample now holds kSample / 2 - 1 new offsets and kSample / 2 + 1 old ones. With a sample
    // of 8 that is 3 against 5, so both middle values are still old.
    EXPECT_EQ(97000, clock.Median()) << "most of the sample still of the old setting";
    // This brings the new offsets to kSample, just enough to push out every old one. The i % 2
    // makes some differ by 1 ms, but more than half stay exactly -3600000, so the median is exact.
    // Count goes on past the sample size while Sampled stops there.
    for (int i = CameraClock::kSample / 2 - 1; i < CameraClock::kSample; ++i)
        clock.Add(-3600000 + i % 2);
    EXPECT_EQ(2LL * CameraClock::kSample, clock.Count());
    EXPECT_EQ(CameraClock::kSample, clock.Sampled());
    EXPECT_EQ(-3600000, clock.Median());
    EXPECT_EQ(CameraClock::kSample, clock.Agreeing()) << "not one offset of the old setting left in the sample";
}

// Between two points of one segment the position is interpolated by time: 12.5 s lies a quarter of
// the way from 10 s to 20 s, giving 48.00125. The tunnel's five minutes are well within the 30
// minutes allowed here, so it is the change of segment alone that stops interpolation. Elsewhere
// the nearest point is used up to and including 60 s away: 10:06:30 still matches, one millisecond
// later does not.
TEST(TrackMatch, BetweenOnAndBeyondPointsAndAcrossAGap)
{
    TrackPoint points[] = {
        Point("2024-05-17T10:00:00Z", 48.0, 11.0, 500, 0), Point("2024-05-17T10:00:10Z", 48.001, 11.002, 510, 0),
        Point("2024-05-17T10:00:20Z", 48.002, 11.002, 520, 0),
        // A tunnel: the next segment begins five minutes later.
        Point("2024-05-17T10:05:20Z", 48.010, 11.010, 530, 1), Point("2024-05-17T10:05:30Z", 48.011, 11.010, 540, 1)};
    ASSERT_EQ(5u, SortByTime(points, 5));
    constexpr UtcMillis limit = 60000;
    struct Case {
        const char* moment;
        MatchKind kind;
        double latitude;
        double longitude;
        double elevation;
    } cases[] = {
        {"2024-05-17T10:00:05Z", MatchKind::Interpolated, 48.0005, 11.001, 505},
        {"2024-05-17T10:00:10Z", MatchKind::OnPoint, 48.001, 11.002, 510},
        {"2024-05-17T10:00:12.500Z", MatchKind::Interpolated, 48.00125, 11.002, 512.5},
        {"2024-05-17T09:59:30Z", MatchKind::Nearest, 48.0, 11.0, 500},
        {"2024-05-17T09:58:59Z", MatchKind::BeforeTrack, 0, 0, 0},
        {"2024-05-17T10:01:00Z", MatchKind::Nearest, 48.002, 11.002, 520},
        {"2024-05-17T10:04:30Z", MatchKind::Nearest, 48.010, 11.010, 530},
        {"2024-05-17T10:02:50Z", MatchKind::InGap, 0, 0, 0},
        {"2024-05-17T10:06:30Z", MatchKind::Nearest, 48.011, 11.010, 540},
        {"2024-05-17T10:06:30.001Z", MatchKind::AfterTrack, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const Match match = MatchMoment(points, 5, Moment(c.moment), MatchLimits{limit, 1800000});
        EXPECT_EQ(c.kind, match.kind) << c.moment;
        if (match.kind == MatchKind::BeforeTrack || match.kind == MatchKind::AfterTrack || match.kind == MatchKind::InGap) {
            // A refused match has no position to compare, but it still reports how far away the
            // nearest point was.
            EXPECT_GT(match.distance, limit) << c.moment;
            continue;
        }
        EXPECT_NEAR(c.latitude, match.position.latitude, 1e-9) << c.moment;
        EXPECT_NEAR(c.longitude, match.position.longitude, 1e-9) << c.moment;
        EXPECT_NEAR(c.elevation, match.position.elevation, 1e-9) << c.moment;
    }
    EXPECT_EQ(MatchKind::NoPoints, MatchMoment(points, 0, 0, MatchLimits{}).kind);
}

// Points without an elevation, two points of one time and a segment's points hours apart.
TEST(TrackMatch, ElevationOnlyFromBothSidesTheLastOfEqualTimesAndNoInterpolationAcrossHours)
{
    TrackPoint points[] = {
        Point("2024-05-17T10:00:00Z", 48.0, 11.0, 1400), Point("2024-05-17T10:00:10Z", 48.001, 11.0, 0),
        Point("2024-05-17T10:00:20Z", 48.002, 11.0, 1420), Point("2024-05-17T10:00:20Z", 48.003, 11.0, 1430),
        Point("2024-05-17T15:00:00Z", 49.0, 11.0, 1500)};
    // Point marks every elevation as known, so the flag is cleared by hand; the 0 passed above is
    // not an elevation at sea level.
    points[1].hasElevation = false;
    // Of the two points at 10:00:20 the one later in the array survives, so four remain and the
    // matches below must be given 4. The midpoint at 10:00:15 is therefore between 48.001 and
    // 48.003, which is 48.002.
    ASSERT_EQ(4u, SortByTime(points, 5));
    struct Case {
        const char* moment;
        MatchKind kind;
        double latitude;
        bool hasElevation;
        double elevation;
    } cases[] = {
        {"2024-05-17T10:00:05Z", MatchKind::Interpolated, 48.0005, false, 0},
        {"2024-05-17T10:00:15Z", MatchKind::Interpolated, 48.002, false, 0},
        {"2024-05-17T10:00:10Z", MatchKind::OnPoint, 48.001, false, 0},
        {"2024-05-17T10:00:20Z", MatchKind::OnPoint, 48.003, true, 1430},
        // 4 h 40 min between two points of one segment: the nearest within the gap, else refused.
        {"2024-05-17T10:00:50Z", MatchKind::Nearest, 48.003, true, 1430},
        {"2024-05-17T14:59:30Z", MatchKind::Nearest, 49.0, true, 1500},
        {"2024-05-17T12:00:00Z", MatchKind::InGap, 0, false, 0},
    };
    for (const Case& c : cases) {
        const Match match = MatchMoment(points, 4, Moment(c.moment), MatchLimits{});
        EXPECT_EQ(c.kind, match.kind) << c.moment;
        if (match.kind == MatchKind::InGap)
            continue;
        EXPECT_NEAR(c.latitude, match.position.latitude, 1e-9) << c.moment;
        EXPECT_EQ(c.hasElevation, match.position.hasElevation) << c.moment;
        if (c.hasElevation) {
            EXPECT_NEAR(c.elevation, match.position.elevation, 1e-9) << c.moment;
        }
    }
    GpsFix fix{};
    // The missing elevation has to survive both steps, interpolation and conversion, and end as no
    // altitude at all.
    FixFromPoint(MatchMoment(points, 4, Moment("2024-05-17T10:00:05Z"), MatchLimits{}).position, &fix);
    EXPECT_FALSE(fix.HasAltitude());
}

TEST(TrackMatch, InterpolationTakesTheShortWayAcrossTheAntimeridian)
{
    TrackPoint points[] = {Point("2024-05-17T10:00:00Z", -17.0, 179.9, 0), Point("2024-05-17T10:00:10Z", -17.0, -179.9, 0)};
    // The midpoint may come out as 180 or -180, the same meridian, so only its size is compared. A
    // quarter of the way is 179.9 + 0.05 = 179.95; interpolating the raw numbers would give 89.95,
    // far from the track.
    EXPECT_NEAR(-180.0, std::fabs(MatchMoment(points, 2, Moment("2024-05-17T10:00:05Z"), MatchLimits{}).position.longitude) * -1, 1e-9);
    EXPECT_NEAR(179.95, MatchMoment(points, 2, Moment("2024-05-17T10:00:02.500Z"), MatchLimits{}).position.longitude, 1e-9);
}

} // namespace
