// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "gps/gps_fix.h"

namespace {

// Setter sequences are replayed from a table on fresh GpsFix records, and the values read back are
// compared with what the row expects. A row pairs a lambda that makes the calls with the six
// stored values it must leave, so a new rule needs a new row and no change to the loop. The second
// test reads the globals CurrentFix and FixValid in their start state, so it depends on no earlier
// code in the same process having stored a fix in them.
struct FixCase {
    const char* name;
    std::function<void(GpsFix&)> apply;
    char latitudeRef;
    char longitudeRef;
    unsigned char altitudeRef;
    const char* latitude;
    const char* longitude;
    const char* altitude;
};

const FixCase FixCases[] = {
    {"nothing stored", [](GpsFix&) {}, 0, 0, 0, "", "", ""},
    {"hemispheres accepted", [](GpsFix& f) { f.SetLatitudeRef('S'); f.SetLongitudeRef('W'); }, 'S', 'W', 0, "", "", ""},
    {"comma of an empty field refused",
     [](GpsFix& f) { f.SetLatitudeRef(','); f.SetLongitudeRef(','); }, 0, 0, 0, "", "", ""},
    {"lower case and crossed hemispheres refused",
     [](GpsFix& f) {
         // Wrong case and the other axis's letter are tried on a record still at 0, so a setter
         // that took one of them would show the letter in place of 0.
         f.SetLatitudeRef('n');
         f.SetLatitudeRef('E');
         f.SetLongitudeRef('w');
         f.SetLongitudeRef('N');
     },
     0, 0, 0, "", "", ""},
    {"a hemisphere never goes back to 0",
     [](GpsFix& f) {
         // A valid letter goes in first: the ',' and the 0 that follow are refused and must leave
         // 'N' standing, not clear it.
         f.SetLatitudeRef('N');
         f.SetLatitudeRef(',');
         f.SetLatitudeRef(0);
         f.SetLongitudeRef('E');
         f.SetLongitudeRef(0);
     },
     'N', 'E', 0, "", "", ""},
    {"altitude reference 1 accepted, 2 refused",
     [](GpsFix& f) { f.SetAltitudeRef(1); f.SetAltitudeRef(2); }, 0, 0, 1, "", "", ""},
    {"texts stored as sent",
     [](GpsFix& f) {
         f.SetLatitude("5012.3456");
         f.SetLongitude("00845.6789");
         f.SetAltitude("-3.5");
     },
     0, 0, 0, "5012.3456", "00845.6789", "-3.5"},
    {"an empty text replaces the previous one",
     [](GpsFix& f) {
         // Unlike the hemisphere setters, the text setters take an empty value: "5012.3456"
         // followed by "" reads back as "".
         f.SetLatitude("5012.3456");
         f.SetLatitude("");
         f.SetLongitude("00845.6789");
         f.SetLongitude("");
         f.SetAltitude("112.4");
         f.SetAltitude("");
     },
     0, 0, 0, "", "", ""},
    {"a shorter text leaves nothing of the longer one",
     [](GpsFix& f) { f.SetAltitude("1234.5"); f.SetAltitude("7"); }, 0, 0, 0, "", "", "7"},
    {"fourteen characters fit",
     [](GpsFix& f) { f.SetLatitude("12345678901234"); }, 0, 0, 0, "12345678901234", "", ""},
};

TEST(GpsFix, SettersKeepTheRecordsRules)
{
    for (const FixCase& c : FixCases) {
        SCOPED_TRACE(c.name);
        // A new record per row keeps values stored by one row from satisfying the next.
        GpsFix fix{};
        c.apply(fix);
        EXPECT_EQ(fix.GetLatitudeRef(), c.latitudeRef);
        EXPECT_EQ(fix.GetLongitudeRef(), c.longitudeRef);
        EXPECT_EQ(fix.altitudeRef, c.altitudeRef);
        EXPECT_STREQ(fix.GetLatitude(), c.latitude);
        EXPECT_STREQ(fix.GetLongitude(), c.longitude);
        EXPECT_STREQ(fix.GetAltitude(), c.altitude);
    }
}

TEST(GpsFix, LiveFixStartsEmptyAndInvalid)
{
    EXPECT_EQ(CurrentFix.GetLatitudeRef(), 0);
    EXPECT_EQ(CurrentFix.GetLongitudeRef(), 0);
    EXPECT_EQ(CurrentFix.altitudeRef, 0);
    EXPECT_STREQ(CurrentFix.GetLatitude(), "");
    EXPECT_STREQ(CurrentFix.GetLongitude(), "");
    EXPECT_FALSE(CurrentFix.HasAltitude());
    const FixDetails& details = CurrentFix.details;
    EXPECT_EQ(details.timeOfDay, -1);
    EXPECT_EQ(details.days, -1);
    EXPECT_EQ(details.satellites, -1);
    // The unknown doubles are NaN, which compares unequal even to itself, so an equality check as
    // used for the -1 fields would fail here.
    for (const double unknown : {details.hdop, details.pdop, details.speedKmh, details.course})
        EXPECT_TRUE(std::isnan(unknown));
    EXPECT_FALSE(FixValid.load());
    EXPECT_EQ(sizeof FixValid, 1u);
}

} // namespace
