// SPDX-License-Identifier: GPL-3.0-or-later
// gpsd's reports: the fix of a TPV, its absence, the device it is of, and every other class ignored.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gps/fix_history.h"
#include "gps/fix_updater.h"
#include "gps/gpsd_report.h"
#include "gps_test_support.h"

namespace {

// Hands gpsd's JSON lines one at a time to a FixUpdater on the test's own thread and checks what
// each leaves behind: the return value, the messages posted to the test window, and the shared
// CurrentFix, FixValid and CurrentFixTime. The TPV lines come from one complete 3D report, in
// which With changes or removes a member; the SKY lines are written out. Two case tables drive a
// loop each, with a new updater per case. This report has to be defined before ReportCases, whose
// initialisers read it through With while the program starts.
const std::string Tpv3D = R"({"class":"TPV","device":"/dev/ttyUSB0","mode":3,"time":"2024-03-28T15:14:05.000Z",)"
                          R"("ept":0.005,"lat":46.404648618,"lon":-117.020462010,"altHAE":232.9577,"altMSL":248.3082,)"
                          R"("alt":248.3082,"epx":9.8})";

// The 3D report with one member changed: name's value becomes value, or the member goes when value is empty.
std::string With(const std::string& name, const std::string& value)
{
    std::string report = Tpv3D;
    // The quotes and the colon are part of the search, so "alt" does not hit "altHAE". The name
    // must be in the report: otherwise at is npos and erase or replace throws std::out_of_range.
    const std::size_t at = report.find("\"" + name + "\":");
    // The value ends at the next comma or brace, which holds because no value in Tpv3D contains
    // either.
    const std::size_t end = report.find_first_of(",}", at);
    // The erased range takes the comma after the member with it, so this suits members other than
    // the last, whose closing brace would go instead.
    if (value.empty())
        return report.erase(at, end - at + 1);
    // The value goes in as raw JSON: strings bring their own quotes, and a value may add members,
    // as "3,\"status\":8" becomes "mode":3,"status":8.
    return report.replace(at, end - at, "\"" + name + "\":" + value);
}

struct ReportCase {
    const char* name;
    std::string line;
    // The fix after the line: latitude, longitude and altitude texts; nullptr for no fix, "" for a
    // line that changes nothing.
    const char* latitude;
    // The defaults are Tpv3D's own position in degrees and minutes, so a case names only what
    // differs: 117.020462010 is 117 degrees and 0.020462010 * 60 = 1.2277206 minutes.
    const char* longitude = "11701.2277206";
    const char* altitude = "248.308";
    char latitudeRef = 'N';
    char longitudeRef = 'W';
};

// Without altMSL the expected 248.308 can come from alt but not from altHAE, which would read
// 232.958. The southern case loses its sign in the text: -33.5 is 33 degrees and 30 minutes. The
// cut line stops just before the closing quote of the time, after its device and mode were already
// readable.
const ReportCase ReportCases[] = {
    {"a 3D fix", Tpv3D, "4624.2789171"},
    {"a 2D fix has no altitude", With("mode", "2"), "4624.2789171", "11701.2277206", ""},
    {"an older gpsd's alt", With("altMSL", ""), "4624.2789171", "11701.2277206", "248.308"},
    {"southern", With("lat", "-33.5"), "3330.0000000"},
    {"mode 1", With("mode", "1"), nullptr},
    {"mode 0", With("mode", "0"), nullptr},
    {"time only", With("mode", "3,\"status\":7"), nullptr},
    {"simulated", With("mode", "3,\"status\":8"), nullptr},
    {"mode 3 without a latitude", With("lat", ""), nullptr},
    {"a latitude beyond the pole", With("lat", "90.5"), nullptr},
    {"an altitude above 100 km", With("altMSL", "250000.0"), nullptr},
    {"another device's report", With("device", "\"/dev/ttyACM0\""), ""},
    {"a report without a device", With("device", ""), ""},
    {"the satellites", R"({"class":"SKY","device":"/dev/ttyUSB0","satellites":[{"PRN":2,"used":true},{"PRN":5}],"hdop":1.2})", ""},
    {"gpsd's greeting", R"({"class":"VERSION","release":"3.22","rev":"3.22","proto_major":3,"proto_minor":14})", ""},
    {"a cut line", Tpv3D.substr(0, 80), ""},
    {"not JSON", "$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000*59", ""},
};

using ReportTest = GpsTest;

TEST_F(ReportTest, ATpvOfTheDeviceGivesItsFixOrNoFixAndEveryOtherLineNothing)
{
    for (const ReportCase& c : ReportCases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.line);
        CurrentFix = GpsFix{};
        // Starting from a valid fix tells the outcomes apart: an ignored line must leave the flag
        // up, a report without a fix must take it down.
        FixValid = true;
        TakeMessages();
        FixUpdater updater;
        const bool fix = updater.TakeReport(c.line.c_str(), "/dev/ttyUSB0");
        const std::vector<UINT> posted = TakeMessages();
        // An ignored line must not even wake the window, so the absence of a post is checked along
        // with the untouched flag.
        if (c.latitude != nullptr && c.latitude[0] == '\0') {
            EXPECT_FALSE(fix);
            EXPECT_TRUE(posted.empty());
            EXPECT_TRUE(FixValid.load());
            continue;
        }
        // The loss of a fix is posted just as a fix is, and exactly once per report.
        EXPECT_EQ(posted, std::vector<UINT>{WM_GPS_UPDATED});
        EXPECT_EQ(fix, c.latitude != nullptr);
        EXPECT_EQ(FixValid.load(), c.latitude != nullptr);
        if (c.latitude == nullptr)
            continue;
        EXPECT_STREQ(CurrentFix.GetLatitude(), c.latitude);
        EXPECT_STREQ(CurrentFix.GetLongitude(), c.longitude);
        EXPECT_STREQ(CurrentFix.GetAltitude(), c.altitude);
    }
}

TEST_F(ReportTest, TheFixTakesTheReportsTimeAndHemispheres)
{
    FixUpdater updater;
    ASSERT_TRUE(updater.TakeReport(With("lat", "-33.5").c_str(), "/dev/ttyUSB0"));
    EXPECT_EQ(CurrentFix.GetLatitudeRef(), 'S');
    EXPECT_EQ(CurrentFix.GetLongitudeRef(), 'W');
    // 15:14:05 is (15 * 60 + 14) * 60 + 5 = 54845 seconds into the day.
    EXPECT_EQ(CurrentFixTime, DaysFromCivil(2024, 3, 28) * kMillisPerDay + ((15 * 60 + 14) * 60 + 5) * kMillisPerSecond);
    EXPECT_EQ(CurrentFix.details.timeOfDay, ((15 * 60 + 14) * 60 + 5) * kMillisPerSecond);
    EXPECT_EQ(CurrentFix.details.days, DaysFromCivil(2024, 3, 28));
    EXPECT_TRUE(std::isnan(CurrentFix.details.speedKmh)) << "a report without speed or track";
    EXPECT_TRUE(std::isnan(CurrentFix.details.course));
    // epx is the last member, so its new value carries track and speed in just before the closing
    // brace. The course lies just short of a full circle, where rounding to 360 or wrapping to 0
    // would show.
    ASSERT_TRUE(updater.TakeReport(With("epx", "9.8,\"track\":359.999,\"speed\":12.5").c_str(), "/dev/ttyUSB0"));
    EXPECT_DOUBLE_EQ(CurrentFix.details.speedKmh, 45.0) << "12.5 m/s";
    EXPECT_NEAR(CurrentFix.details.course, 359.999, 1e-9);
    ASSERT_TRUE(updater.TakeReport(With("lon", "8.75").c_str(), "/dev/ttyUSB0"));
    EXPECT_EQ(CurrentFix.GetLongitudeRef(), 'E');
    // Longitude degrees are padded to three digits: 8.75 is 008 degrees and 45 minutes.
    EXPECT_STREQ(CurrentFix.GetLongitude(), "00845.0000000");
}

TEST_F(ReportTest, WithoutADeviceTheFirstThatReportsIsTheReceiver)
{
    const std::string other = With("device", "\"/dev/ttyACM0\"");
    FixUpdater updater;
    EXPECT_TRUE(updater.TakeReport(other.c_str(), ""));
    // The first report bound the updater to ttyACM0, so this one is turned away and the fix of the
    // first stays valid.
    EXPECT_FALSE(updater.TakeReport(Tpv3D.c_str(), "")) << "a second device's report";
    EXPECT_TRUE(FixValid.load());
    // The offset found in Tpv3D also fits the changed report, because the device stands before the
    // mode and both names have the same length.
    updater.TakeReport(With("mode", "1").replace(Tpv3D.find("USB0"), 4, "ACM0").c_str(), "");
    EXPECT_FALSE(FixValid.load()) << "the receiver's own no-fix report";
}

// The values a case falls back to: 9 satellites, HDOP 2.5 and PDOP 3.5.
const std::string SkyBefore = R"({"class":"SKY","device":"/dev/ttyUSB0","hdop":2.5,"pdop":3.5,"nSat":11,"uSat":9})";

// A line and the three values expected after it. A count of 0 is believed when satellites are seen
// (nSat 7 gives 0), but with nSat 0 the earlier 9 stays while the new HDOP is still taken.
struct SkyCase {
    const char* name;
    std::string line;
    int satellites;
    double hdop;
    double pdop;
};

// After SkyBefore and a TPV: what the fix says once the case's line came. Unknown members leave
// what the SKY before said.
const SkyCase SkyCases[] = {
    {"uSat and the dilutions", R"({"class":"SKY","device":"/dev/ttyUSB0","hdop":0.93,"pdop":1.87,"nSat":15,"uSat":12})", 12, 0.93, 1.87},
    {"only the used flags of an older gpsd",
     R"({"class":"SKY","device":"/dev/ttyUSB0","satellites":[{"PRN":2,"el":35.0,"used":true},{"PRN":5,"used":false},)"
     R"({"PRN":7,"ss":31.0,"used":true}],"hdop":1.1})",
     2, 1.1, 3.5},
    {"none of the seen in use", R"({"class":"SKY","device":"/dev/ttyUSB0","nSat":7,"uSat":0})", 0, 2.5, 3.5},
    {"sent before the sky was listed", R"({"class":"SKY","device":"/dev/ttyUSB0","hdop":0.9,"nSat":0,"uSat":0})", 9, 0.9, 3.5},
    {"an empty list", R"({"class":"SKY","device":"/dev/ttyUSB0","satellites":[]})", 9, 2.5, 3.5},
    {"another device's", R"({"class":"SKY","device":"/dev/ttyACM0","hdop":0.9,"nSat":15,"uSat":12})", 9, 2.5, 3.5},
    {"a cut one", R"({"class":"SKY","device":"/dev/ttyUSB0","hdop":0.9,"nSat":15,"uSat":12,"satellites":[{"PRN":2,)", 9, 2.5, 3.5},
    {"a uSat that is no count", R"({"class":"SKY","device":"/dev/ttyUSB0","nSat":15,"uSat":1.5})", 9, 2.5, 3.5},
};

// Through gpsd the satellites in use and the dilutions come in SKY reports, before or after the
// TPV of their cycle: the fix has them either way, and so has its entry in the recent fixes.
TEST_F(ReportTest, ASkyGivesTheFixItsSatellitesAndDilutions)
{
    for (const SkyCase& c : SkyCases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.line);
        FixUpdater updater;
        updater.Started();
        // A SKY is used but is no fix in itself, so TakeReport returns false for it.
        EXPECT_FALSE(updater.TakeReport(SkyBefore.c_str(), "/dev/ttyUSB0"));
        ASSERT_TRUE(updater.TakeReport(Tpv3D.c_str(), "/dev/ttyUSB0"));
        EXPECT_EQ(CurrentFix.details.satellites, 9) << "the SKY before the TPV";
        EXPECT_FALSE(updater.TakeReport(c.line.c_str(), "/dev/ttyUSB0"));
        const auto expect = [&](const FixDetails& details, const char* when) {
            EXPECT_EQ(details.satellites, c.satellites) << when;
            EXPECT_DOUBLE_EQ(details.hdop, c.hdop) << when;
            EXPECT_DOUBLE_EQ(details.pdop, c.pdop) << when;
        };
        expect(CurrentFix.details, "the fix the SKY followed");
        // RecentFixes is read under FixLock, and the entry is looked up by the time of the fix it
        // was made from.
        WaitForSingleObject(FixLock, INFINITE);
        const FixAtMoment recorded = RecentFixes.FixAt(CurrentFixTime, CurrentFixTime, true);
        ReleaseMutex(FixLock);
        ASSERT_EQ(recorded.kind, MomentFix::Fix);
        expect(recorded.entry.fix.details, "its recent entry");
        // This TPV is one second later and names no satellites or dilutions, so what the fix shows
        // was carried over from the SKY reports.
        ASSERT_TRUE(updater.TakeReport(With("time", "\"2024-03-28T15:14:06.000Z\"").c_str(), "/dev/ttyUSB0"));
        expect(CurrentFix.details, "the next fix");
    }
}

TEST(ReportTime, GpsdsUtcMomentsAndNothingElse)
{
    UtcMillis moment = 0;
    EXPECT_TRUE(gpsd::ParseReportTime("2024-02-29T23:59:59.250Z", &moment));
    // 23:59:59.250 is 86399 seconds and 250 milliseconds into the day, on a leap day that must be
    // accepted.
    EXPECT_EQ(moment, DaysFromCivil(2024, 2, 29) * kMillisPerDay + 86399250);
    EXPECT_TRUE(gpsd::ParseReportTime("2024-03-28T15:14:05Z", &moment));
    // Refused in turn: a leap day in a common year, a missing Z, a space for the T, hour 25,
    // nothing at all, and a lone Z.
    for (const char* bad : {"2023-02-29T10:00:00.000Z", "2024-03-28T15:14:05.000", "2024-03-28 15:14:05Z",
                            "2024-03-28T25:14:05Z", "", "Z"})
        EXPECT_FALSE(gpsd::ParseReportTime(bad, &moment)) << bad;
}

} // namespace
