// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "gps/fix_updater.h"
#include "gps/gps_fix.h"
#include "gps/nmea/sentence_table.h"
#include "gps/serial_link.h"
#include "gps_test_support.h"
#include "tools/nmea_sentence.h"

namespace {

using Lines = std::vector<std::string>;
using nmea::Verdict;

// The verdict on line, and its GGA record when it is a GGA sentence; the record's texts point into line.
Verdict ParseGga(const std::string& line, nmea::GgaRecord* gga, bool* isGga = nullptr)
{
    // Both objects are filled by ParseSentence. A GGA record is handed over even when the verdict
    // is not a fix, such as NoFixQuality, so a caller has to look at the verdict and isGga
    // separately.
    nmea::Sentence sentence;
    nmea::Record record;
    const Verdict verdict = nmea::ParseSentence(line.c_str(), &sentence, &record);
    const auto* found = std::get_if<nmea::GgaRecord>(&record);
    // With any other record the caller's gga keeps what it held, which is why the tests zero it
    // before the call.
    if (found != nullptr)
        *gga = *found;
    if (isGga != nullptr)
        *isGga = found != nullptr;
    return verdict;
}

// The worked example's fields after the identifier, to be changed one at a time.
struct Body {
    std::string talker = "GP";
    std::string time = "101530.000";
    // Degrees and minutes run together: 5012.3456 is 50 degrees and 12.3456 minutes. The longitude
    // below has three degree digits, so 00845.6789 is 8 degrees and 45.6789 minutes.
    std::string latitude = "5012.3456";
    std::string latitudeRef = "N";
    std::string longitude = "00845.6789";
    std::string longitudeRef = "E";
    std::string quality = "1";
    std::string altitude = "112.4";
    std::string unit = "M";

    std::string Sentence() const
    {
        // NmeaSentence puts the dollar sign and a matching checksum around the body. A case with a
        // changed field therefore gets past the checksum and is judged by that field alone.
        return NmeaSentence(talker + "GGA," + time + "," + latitude + "," + latitudeRef + "," + longitude + "," +
                            longitudeRef + "," + quality + ",07,1.2," + altitude + "," + unit + ",47.9,M,,0000");
    }
};

// Builds a GGA line from a fresh Body after change has altered it, so one case can't leak into the
// next. Change is a template parameter so that any lambda taking a Body& fits; it is called once,
// before With returns, so it may capture a caller's locals by reference.
template <typename Change>
std::string With(Change change)
{
    Body body;
    change(body);
    return body.Sentence();
}

// One line for the parser and the verdict it must get. The three texts default to the worked
// example's, so a case names them only where they differ. They are positional: a case with its own
// altitude has to spell out latitude and longitude too. They are not compared when the parser
// gives a verdict other than Fix.
struct ParseCase {
    std::string name;
    std::string line;
    Verdict verdict;
    // For a fix: the texts the fix keeps.
    const char* latitude = "5012.3456";
    const char* longitude = "00845.6789";
    const char* altitude = "112.4";
};

// The same text as an unchanged Body, with its checksum written out. Cases below cut it from the
// end: one character less drops the last checksum digit, three less drop the star and both digits.
const std::string WorkedExample = "$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000*59";

// Collects the cases: first the sentence's frame (checksum, commas, dollar sign, identifier), then
// the fields that still make a fix, then the ones that don't, and last the talkers and qualities
// in loops.
std::vector<ParseCase> ParseCases()
{
    // Limits are tested from both sides, so keep the pairs together when a bound changes: latitude
    // 9000.0000 is a fix and 9000.0001 is not, longitude 18000.000 and 18000.001, altitude -1000
    // and -1000.1, 100000.0 and 100000.1. Where two things could be wrong with a line, the
    // expected verdict also fixes which one is reported.
    std::vector<ParseCase> cases = {
        {"worked example", WorkedExample, Verdict::Fix},
        {"checksum digits in lower case", "$GPGGA,101531.000,,,,,0,00,,,M,,M,,*7f", Verdict::NoFixQuality},
        {"checksum with a leading zero, exactly ten commas",
         "$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M*00", Verdict::Fix},
        {"25 commas", "$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000,,,,,,,,,,,*75",
         Verdict::Fix},
        {"single-digit checksum", "$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M*0",
         Verdict::ChecksumFailed},
        {"wrong checksum", WorkedExample.substr(0, WorkedExample.size() - 1) + "8", Verdict::ChecksumFailed},
        {"space after the checksum", WorkedExample + " ", Verdict::ChecksumFailed},
        {"second star after the checksum", WorkedExample + "*", Verdict::ChecksumFailed},
        {"no star", WorkedExample.substr(0, WorkedExample.size() - 3), Verdict::ChecksumFailed},
        {"nine commas", "$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4*61", Verdict::TooFewFields},
        {"no dollar sign", WorkedExample.substr(1), Verdict::NotASentence},
        {"empty line", "", Verdict::NotASentence},
        {"gpgga in lower case", With([](Body& b) { b.talker = "gp"; }), Verdict::NoTalker},
        {"proprietary talker", With([](Body& b) { b.talker = "PG"; }), Verdict::NoTalker},
        {"talker with a digit", With([](Body& b) { b.talker = "G1"; }), Verdict::NoTalker},
        {"identifier of six characters", With([](Body& b) { b.talker = "GPX"; }), Verdict::UnknownType},
        {"a sentence type not read", NmeaSentence("GPGSV,1,1,02,01,05,060,18,02,17,259,43"), Verdict::UnknownType},
        {"time with a letter", With([](Body& b) { b.time = "10153O.000"; }), Verdict::BadTime},
        {"a fix without a time", With([](Body& b) { b.time = ""; }), Verdict::Fix},
        // The parser needs no bound of its own: the fix keeps what it can of any field.
        {"a field longer than any line the reader keeps",
         With([](Body& b) { b.latitude = "5012." + std::string(130, '1'); }), Verdict::Fix, "5012.111111111"},

        {"RTK receiver's 13-character longitude",
         With([](Body& b) {
             // The longitude has 13 characters, one below the 14 the fix keeps, so all three texts
             // must come back whole.
             b.latitude = "4404.1271062";
             b.longitude = "12118.8438377";
             b.altitude = "1127.630";
         }),
         Verdict::Fix, "4404.1271062", "12118.8438377", "1127.630"},
        {"fraction digits past 14 characters are cut",
         With([](Body& b) {
             // 4404.12710621234567 keeps its first 14 characters, 4404.127106212. Losing fraction
             // digits costs only precision, so this stays a fix, unlike the altitudes further down
             // whose whole part would be cut.
             b.latitude = "4404.12710621234567";
             b.altitude = "1127.63012345678901";
         }),
         Verdict::Fix, "4404.127106212", "00845.6789", "1127.630123456"},
        {"whole minutes without a fraction", With([](Body& b) { b.latitude = "5012"; }), Verdict::Fix, "5012"},
        {"the pole", With([](Body& b) { b.latitude = "9000.0000"; }), Verdict::Fix, "9000.0000"},
        {"the date line", With([](Body& b) { b.longitude = "18000.000"; }), Verdict::Fix, "5012.3456",
         "18000.000"},
        {"below sea level", With([](Body& b) { b.altitude = "-3.5"; }), Verdict::Fix, "5012.3456", "00845.6789",
         "-3.5"},
        {"lowest altitude", With([](Body& b) { b.altitude = "-1000"; }), Verdict::Fix, "5012.3456", "00845.6789",
         "-1000"},
        {"highest altitude", With([](Body& b) { b.altitude = "100000.0"; }), Verdict::Fix, "5012.3456",
         "00845.6789", "100000.0"},
        {"empty altitude unit", With([](Body& b) { b.unit = ""; }), Verdict::Fix},

        {"latitude 9999.9999", With([](Body& b) { b.latitude = "9999.9999"; }), Verdict::BadLatitude},
        {"latitude -807.038", With([](Body& b) { b.latitude = "-807.038"; }), Verdict::BadLatitude},
        {"latitude in decimal degrees", With([](Body& b) { b.latitude = "48.11730"; }), Verdict::BadLatitude},
        {"latitude with a letter", With([](Body& b) { b.latitude = "48O7.038"; }), Verdict::BadLatitude},
        {"latitude of 60 minutes", With([](Body& b) { b.latitude = "4860.000"; }), Verdict::BadLatitude},
        {"beyond the pole", With([](Body& b) { b.latitude = "9000.0001"; }), Verdict::BadLatitude},
        {"latitude with two points", With([](Body& b) { b.latitude = "4807.03.8"; }), Verdict::BadLatitude},
        {"empty position with fix quality 1",
         With([](Body& b) { b.latitude = b.latitudeRef = b.longitude = b.longitudeRef = ""; }),
         Verdict::BadLatitude},
        {"hemisphere X", With([](Body& b) { b.latitudeRef = "X"; }), Verdict::BadLatitudeRef},
        {"hemisphere in lower case", With([](Body& b) { b.latitudeRef = "n"; }), Verdict::BadLatitudeRef},
        {"longitude 99999.9999", With([](Body& b) { b.longitude = "99999.9999"; }), Verdict::BadLongitude},
        {"longitude with four degree digits", With([](Body& b) { b.longitude = "0845.6789"; }),
         Verdict::BadLongitude},
        {"beyond the date line", With([](Body& b) { b.longitude = "18000.001"; }), Verdict::BadLongitude},
        {"longitude hemisphere N", With([](Body& b) { b.longitudeRef = "N"; }), Verdict::BadLongitudeRef},
        {"altitude 1e308", With([](Body& b) { b.altitude = "1e308"; }), Verdict::BadAltitude},
        {"altitude nan", With([](Body& b) { b.altitude = "nan"; }), Verdict::BadAltitude},
        {"altitude -inf", With([](Body& b) { b.altitude = "-inf"; }), Verdict::BadAltitude},
        {"altitude whose point the fix would cut off", With([](Body& b) { b.altitude = "00000000000000.4"; }),
         Verdict::BadAltitude},
        {"altitude below -1000 m", With([](Body& b) { b.altitude = "-1000.1"; }), Verdict::BadAltitude},
        {"altitude above 100000 m", With([](Body& b) { b.altitude = "100000.1"; }), Verdict::BadAltitude},
        {"empty altitude: a 2D fix", With([](Body& b) { b.altitude = ""; }), Verdict::Fix, "5012.3456", "00845.6789", ""},
        {"empty altitude and unit", With([](Body& b) { b.altitude = b.unit = ""; }), Verdict::Fix, "5012.3456",
         "00845.6789", ""},
        {"a point alone", With([](Body& b) { b.altitude = "."; }), Verdict::BadAltitude},
        // The fix keeps 14 characters; cutting these would change the number.
        {"whole part longer than the fix keeps", With([](Body& b) { b.altitude = "000000000000001127.6"; }),
         Verdict::BadAltitude},
        {"altitude in feet", With([](Body& b) { b.unit = "F"; }), Verdict::BadAltitudeUnit},
    };
    // These lines differ from the worked example in the talker alone, so the default texts are
    // expected. The lambda's reference to talker is good because With calls it at once.
    for (const char* talker : {"GN", "GL", "GA", "GB", "BD", "GQ", "IN"})
        cases.push_back({std::string("talker ") + talker, With([&](Body& b) { b.talker = talker; }), Verdict::Fix});
    // Together with the worked example's 1 this covers the qualities 1 to 6 that count as a fix.
    for (const char* quality : {"2", "3", "4", "5", "6"})
        cases.push_back(
            {std::string("fix quality ") + quality, With([&](Body& b) { b.quality = quality; }), Verdict::Fix});
    // The field must be exactly one character: "12" starts with a valid quality and is still no
    // fix, and neither is an empty field.
    for (const char* quality : {"0", "7", "8", "", "12", "A"})
        cases.push_back({std::string("no fix with quality '") + quality + "'",
                         With([&](Body& b) { b.quality = quality; }), Verdict::NoFixQuality});
    return cases;
}

// Runs each case through the parser and, for a fix, on through StorePosition, because the limit of
// 14 characters shows only in the texts the GpsFix keeps.
TEST(ParseGga, EveryTalkersFixIsTakenAndEveryImpossiblePositionIsNoFix)
{
    for (const ParseCase& c : ParseCases()) {
        SCOPED_TRACE(c.name + ": " + c.line);
        nmea::GgaRecord gga{};
        bool isGga = false;
        const Verdict verdict = ParseGga(c.line, &gga, &isGga);
        // Comparing the texts makes a failure print words instead of enum numbers. One side is a
        // std::string so that contents are compared, not pointers.
        EXPECT_EQ(nmea::VerdictText(verdict), std::string(nmea::VerdictText(c.verdict)));
        if (verdict != Verdict::Fix)
            continue;
        // Without a GGA record, gga would still be all zero and the comparisons below would say
        // nothing about the parser.
        ASSERT_TRUE(isGga);
        GpsFix fix{};
        StorePosition(gga.position, &fix);
        EXPECT_STREQ(fix.GetLatitude(), c.latitude);
        // N and E can be constants here because no case that expects a fix changes a hemisphere.
        EXPECT_EQ(fix.GetLatitudeRef(), 'N');
        EXPECT_STREQ(fix.GetLongitude(), c.longitude);
        EXPECT_EQ(fix.GetLongitudeRef(), 'E');
        EXPECT_STREQ(fix.GetAltitude(), c.altitude);
        // This holds for the altitude of -3.5 as well: the sign stays in the text and the
        // reference stays 0.
        EXPECT_EQ(fix.altitudeRef, 0);
    }
}

// Pins the exact log text for a verdict. In the checksum line the computed value comes first and
// the sent one second: the worked example sums to 59, and the changed line carries 58.
TEST(ParseGga, LogLinesSayWhyASentenceIsNoFix)
{
    const struct {
        std::string line;
        Lines log;
    } cases[] = {
        {WorkedExample, {}},
        {"$GPGGA,101531.000,,,,,0,00,,,M,,M,,*7F", {"no fix: fix quality without a fix"}},
        {With([](Body& b) { b.latitude = "-807.038"; }), {"no fix: latitude not ddmm.mmm within 90 degrees"}},
        {WorkedExample.substr(0, WorkedExample.size() - 1) + "8", {"checksum failed,59,58"}},
        {"$GPRMC,101530.000,A,5012.3456,N,00845.6789,E,0.0,0.0,150624,,,A*67", {}},
        {"$GPGSV,3,1,12,01,05,060,18,02,17,259,43,04,56,287,28,09,08,277,28*77", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A new capture for each case keeps one case's lines out of the next comparison. The whole
        // list is compared, so a fix, or a sentence type that isn't read, must log nothing at all.
        LogCapture log;
        nmea::Sentence sentence;
        nmea::Record record;
        LogVerdict(nmea::ParseSentence(c.line.c_str(), &sentence, &record), sentence, record);
        EXPECT_EQ(log.Lines(), c.log);
    }
}

using FixUpdaterTest = GpsTest;

// The fix before each case; a line that is no fix must leave its texts.
GpsFix PreviousFix()
{
    // Every value differs from the worked example's, down to the hemispheres and the altitude
    // reference, so a field that Take fails to overwrite shows up.
    GpsFix fix{};
    fix.SetLatitude("1111.1111");
    fix.SetLatitudeRef('S');
    fix.SetLongitude("02222.2222");
    fix.SetLongitudeRef('W');
    fix.SetAltitude("9.9");
    fix.SetAltitudeRef(1);
    return fix;
}

TEST_F(FixUpdaterTest, AFixIsStoredUnderTheLockAndPostedOnce)
{
    // Starts from an old position that is marked invalid, so both the new texts and the flag must
    // come from Take.
    CurrentFix = PreviousFix();
    FixValid = false;
    FixUpdater updater;

    // The temporary string lives until the end of this full expression, so the pointer holds for
    // the whole call.
    EXPECT_TRUE(updater.Take(With([](Body& b) { b.talker = "GN"; }).c_str()));

    // The list must hold exactly one message; a second post for the same fix would fail here.
    EXPECT_EQ(TakeMessages(), std::vector<UINT>{WM_GPS_UPDATED});
    EXPECT_TRUE(FixValid.load());
    EXPECT_STREQ(CurrentFix.GetLatitude(), "5012.3456");
    EXPECT_EQ(CurrentFix.GetLatitudeRef(), 'N');
    EXPECT_STREQ(CurrentFix.GetLongitude(), "00845.6789");
    EXPECT_EQ(CurrentFix.GetLongitudeRef(), 'E');
    EXPECT_STREQ(CurrentFix.GetAltitude(), "112.4");
    EXPECT_EQ(CurrentFix.altitudeRef, 0);
}

// Never the previous position: a checksummed GGA sentence that is no fix clears FixValid.
TEST_F(FixUpdaterTest, AGgaSentenceWithoutAFixClearsTheFixAndOtherLinesChangeNothing)
{
    // The first three are GGA sentences with a good checksum but no fix: they clear the flag and
    // post. The last two, a failed checksum and a type that isn't read, say nothing about the fix,
    // so the flag stays and nothing is posted.
    const struct {
        std::string line;
        bool validAfter;
        std::vector<UINT> posted;
    } cases[] = {
        {"$GPGGA,101531.000,,,,,0,00,,,M,,M,,*7F", false, {WM_GPS_UPDATED}},
        {With([](Body& b) { b.latitude = "-807.038"; }), false, {WM_GPS_UPDATED}},
        {With([](Body& b) { b.quality = "8"; }), false, {WM_GPS_UPDATED}},
        {WorkedExample + " ", true, {}},
        {"$GPGSV,3,1,12,01,05,060,18,02,17,259,43,04,56,287,28,09,08,277,28*77", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        CurrentFix = PreviousFix();
        const GpsFix before = CurrentFix;
        // Set again for each case, since an earlier one may have cleared it. A new updater
        // likewise carries nothing over.
        FixValid = true;
        FixUpdater updater;

        EXPECT_FALSE(updater.Take(c.line.c_str()));

        EXPECT_EQ(TakeMessages(), c.posted);
        EXPECT_EQ(FixValid.load(), c.validAfter);
        // Compares all bytes, including those behind the end of each text, so even a rewrite with
        // the same visible texts can be noticed.
        EXPECT_EQ(std::memcmp(&CurrentFix, &before, sizeof before), 0);
    }
}

TEST(SplitSentence, FieldsAreViewsOfTheLineUpToTheirCommaOrStar)
{
    const std::string line = NmeaSentence("GPXYZ,,abc,abcdefghijkl,");
    nmea::Sentence sentence;
    // Fix here means only that the line was split: XYZ is no type that could carry a position.
    ASSERT_EQ(nmea::SplitSentence(line.c_str(), &sentence), Verdict::Fix);
    EXPECT_EQ(sentence.talker, "GP");
    EXPECT_EQ(sentence.type, "XYZ");
    EXPECT_EQ(sentence.count, 5);
    // Fields count from 1, the identifier being the first, so the five fields lie at indexes 1 to
    // 5. Four commas make five fields, the last one empty.
    const std::vector<std::string_view> fields(sentence.fields + 1, sentence.fields + 6);
    EXPECT_EQ(fields, (std::vector<std::string_view>{"GPXYZ", "", "abc", "abcdefghijkl", ""}));
    // A number outside 1 to count gives an empty view, so callers can ask for a field the sentence
    // doesn't have.
    EXPECT_EQ(sentence.Field(6), "");
    EXPECT_EQ(sentence.Field(0), "");

    // Past the 20th field nothing is recorded, and the 20th ends at its own comma.
    const std::string many = NmeaSentence("GPXYZ,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22");
    // The same Sentence is used again, so the split must replace the earlier count of 5. From the
    // second on, each field holds its own number; had the 20th run on to the star, it would read
    // "20,21,22".
    ASSERT_EQ(nmea::SplitSentence(many.c_str(), &sentence), Verdict::Fix);
    EXPECT_EQ(sentence.count, nmea::MaxSentenceFields);
    EXPECT_EQ(sentence.Field(nmea::MaxSentenceFields), "20");
}

std::filesystem::path CaptureFolder()
{
    return std::filesystem::path(KORVALO_SOURCE_DIR) / ".." / "shared" / "data" / "nmea";
}

// Our own reading of a capture's line: its fields when it is a checksummed GGA sentence.
std::vector<std::string> GgaFields(const std::string& line)
{
    // Written apart from the parser on purpose of comparison: it shares no code with it, so a
    // mistake in one is not repeated in the other.
    const std::size_t star = line.find('*');
    // The length test must come first: on a shorter line, line[0] or substr(3, 4) could reach past
    // the end, and substr would throw.
    if (line.size() < 7 || line[0] != '$' || line.substr(3, 4) != "GGA," || star == std::string::npos)
        return {};
    unsigned sum = 0;
    // The cast keeps a byte above 127 from being sign-extended, which would set high bits in sum
    // and print more than two digits.
    for (std::size_t i = 1; i < star; ++i)
        sum ^= static_cast<unsigned char>(line[i]);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    // Stricter than the parser: lower-case digits or anything behind the checksum make this
    // reading return no fields.
    if (line.substr(star + 1) != hex)
        return {};
    // Starts with one empty field for the identifier and opens another at each comma. Indexes
    // count from 0, one less than Sentence::Field: f[2] is the latitude, f[6] the quality and f[9]
    // the altitude.
    std::vector<std::string> fields(1);
    for (std::size_t i = 1; i < star; ++i) {
        if (line[i] == ',')
            fields.emplace_back();
        else
            fields.back() += line[i];
    }
    return fields;
}

TEST(ParseGga, RealCapturesGiveTheirFixesAsSentAndTheirOtherQualitiesAsNoFix)
{
    if (!std::filesystem::is_directory(CaptureFolder()))
        GTEST_SKIP() << "no receiver captures at " << CaptureFolder();
    int fixes = 0;
    int noFixes = 0;
    int twoD = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CaptureFolder())) {
        // The capture left out here is binary and has its own test at the end.
        if (entry.path().extension() != ".log" || entry.path().filename() == "bu303-moving.log")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream file(entry.path(), std::ios::binary);
        int lineNumber = 0;
        for (std::string line; std::getline(file, line);) {
            ++lineNumber;
            // The file is read in binary mode, so a line's carriage return is still there and
            // would make the checksum comparison fail.
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                line.pop_back();
            if (!line.empty() && line[0] == '#')
                continue;
            SCOPED_TRACE(lineNumber);
            const std::vector<std::string> f = GgaFields(line);
            nmea::GgaRecord gga{};
            bool isGga = false;
            const Verdict verdict = ParseGga(line, &gga, &isGga);
            if (f.empty()) {
                // A verdict of Fix alone would be no error here, as other sentence types can earn
                // it too; it must not come with a GGA record.
                EXPECT_FALSE(isGga && verdict == Verdict::Fix) << line;
                continue;
            }
            ASSERT_TRUE(isGga) << line << ": " << nmea::VerdictText(verdict);
            // The same rule as in the cases above: one character from 1 to 6.
            const bool fix = f[6].size() == 1 && f[6][0] >= '1' && f[6][0] <= '6';
            if (!fix) {
                EXPECT_EQ(verdict, Verdict::NoFixQuality) << line;
                ++noFixes;
                continue;
            }
            ASSERT_EQ(verdict, Verdict::Fix) << line << ": " << nmea::VerdictText(verdict);
            ++fixes;
            GpsFix stored{};
            StorePosition(gga.position, &stored);
            // The stored text must equal the sent one in full, so this also fails if a capture
            // holds a field longer than the fix keeps.
            EXPECT_EQ(stored.GetLatitude(), f[2]) << line;
            EXPECT_EQ(stored.GetLatitudeRef(), f[3][0]) << line;
            EXPECT_EQ(stored.GetLongitude(), f[4]) << line;
            EXPECT_EQ(stored.GetLongitudeRef(), f[5][0]) << line;
            // A receiver without an altitude (a 2D fix) sends its GGA with that field empty.
            EXPECT_EQ(stored.GetAltitude(), f[9]) << line;
            EXPECT_EQ(stored.HasAltitude(), !f[9].empty()) << line;
            twoD += f[9].empty() ? 1 : 0;
        }
    }
    // Lower bounds on the counts, so that the test can't pass by having compared nothing.
    EXPECT_GT(fixes, 50);
    EXPECT_GT(noFixes, 10) << "the captures hold receivers without a fix and in simulation";
    EXPECT_GT(twoD, 0) << "the captures hold a receiver with 2D fixes";
}

TEST(ParseGga, BinaryCaptureThroughTheLineReaderGivesNoSentence)
{
    const std::filesystem::path capture = CaptureFolder() / "bu303-moving.log";
    if (!std::filesystem::exists(capture))
        GTEST_SKIP() << "no binary capture at " << capture;
    std::ifstream file(capture, std::ios::binary);
    // The extra parentheses around the first iterator make this a variable; without them it would
    // declare a function.
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    Pty pty;
    ASSERT_TRUE(pty.IsOpen());
    UsePort(pty.SlavePath());
    LogCapture log;
    Reason reason;
    HANDLE port = OpenGpsPort(CurrentPortSettings(), &reason);
    // This must be asserted before the thread starts: returning from the test with a joinable
    // thread would end the process.
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    // Writes from a second thread because a pty holds only a limited amount and a write can block
    // until the port is read. The leading line break closes whatever line the capture ends in, so
    // $END stands alone. Eight bytes are added, but $END is complete at its carriage return, so
    // only seven of them are sure to have been read when the loop stops.
    std::thread receiver([&] { pty.Write(bytes + "\r\n$END\r\n"); });

    int lines = 0;
    int sentences = 0;
    LineReader reader{};
    // NoLine only means that no line is complete yet, so reading goes on; the loop ends at $END or
    // when the port fails.
    for (LineRead read; (read = ReadGpsLine(&reader, port)) != LineRead::Failed;) {
        if (read == LineRead::NoLine)
            continue;
        if (std::strcmp(reader.line, "$END") == 0)
            break;
        nmea::Sentence sentence;
        nmea::Record record;
        const Verdict verdict = nmea::ParseSentence(reader.line, &sentence, &record);
        // Counts whatever gets past the frame and checksum, even a type that isn't read.
        sentences += verdict != Verdict::NotASentence && verdict != Verdict::ChecksumFailed ? 1 : 0;
        ++lines;
    }
    // The thread uses pty and bytes by reference, so it must finish before they go out of scope.
    receiver.join();
    CloseHandle(port);

    // Shows that the reader did cut the bytes into lines; otherwise finding no sentence would
    // prove nothing.
    EXPECT_GT(lines, 10);
    // Raw mode passes every byte: none is taken as a flow-control or signal character.
    EXPECT_GE(log.BytesRead(), static_cast<long>(bytes.size() + 7));
    EXPECT_EQ(sentences, 0);
}

} // namespace
