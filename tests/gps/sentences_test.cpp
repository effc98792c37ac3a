// SPDX-License-Identifier: GPL-3.0-or-later
// The sentences besides GGA that carry a fix or its absence (GNS, RMC, GLL, GSA), and the fix the
// updater makes of one epoch's sentences.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gps/fix_updater.h"
#include "gps/nmea/sentence_table.h"
#include "gps_test_support.h"
#include "tools/nmea_sentence.h"

namespace {

using nmea::Verdict;

// One line, the verdict it must get and, for a fix, the texts it must store. The defaults are the
// position in the shared sentence bodies below, so a case names a position only when its own
// differs or it has an altitude.
struct SentenceCase {
    std::string name;
    std::string line;
    Verdict verdict;
    // For a fix: its position texts; an empty altitude for one without.
    const char* latitude = "4807.038";
    const char* longitude = "01131.000";
    const char* altitude = "";
};

// The bodies lack talker, dollar sign and checksum, so a case can put any talker in front and add
// fields at the end before NmeaSentence completes the line. They must stand above the table, as
// objects in one file are initialised in order.
const std::string Gns = "GNS,123519.00,4807.038,N,01131.000,E,AANN,12,0.9,545.4,46.9,,";
const std::string Rmc = "RMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W";
const std::string Gll = "GLL,4807.038,N,01131.000,E,123519,A,A";

// Some rows fix which rule wins. In GNS one constellation with a fix is enough, so mode AN is a
// fix and NNNN is not. Status V is reported as StatusVoid even when the mode field S would also
// refuse the line. The last row adds one character after a finished sentence, which must fail the
// checksum.
const SentenceCase SentenceCases[] = {
    {"GNS of the combined talker", NmeaSentence("GN" + Gns), Verdict::Fix, "4807.038", "01131.000", "545.4"},
    {"GNS of GPS alone", NmeaSentence("GPGNS,112257.00,3844.24011,N,00908.43828,W,AN,03,10.5,,,,"), Verdict::Fix,
     "3844.24011", "00908.43828", ""},
    {"GNS of Galileo in dead reckoning", NmeaSentence("GAGNS,123519.00,4807.038,N,01131.000,E,E,04,2.1,12.0,46.9,,"),
     Verdict::Fix, "4807.038", "01131.000", "12.0"},
    {"GNS with every constellation N", NmeaSentence("GNGNS,123519.00,,,,,NNNN,00,,,,,"), Verdict::ModeNoFix},
    {"GNS of a simulator", NmeaSentence("GPGNS,123519.00,4807.038,N,01131.000,E,S,04,2.1,12.0,46.9,,"),
     Verdict::ModeNoFix},
    {"GNS with a bad altitude", NmeaSentence("GNGNS,123519.00,4807.038,N,01131.000,E,A,04,2.1,nan,46.9,,"),
     Verdict::BadAltitude},
    {"GNS without its altitude field", NmeaSentence("GNGNS,123519.00,4807.038,N,01131.000,E,A,04,2.1"),
     Verdict::TooFewFields},
    {"RMC of GPS", NmeaSentence("GP" + Rmc), Verdict::Fix},
    {"RMC of GLONASS with NMEA 2.3's mode", NmeaSentence("GL" + Rmc + ",A"), Verdict::Fix},
    {"RMC of BeiDou", NmeaSentence("BD" + Rmc), Verdict::Fix},
    {"RMC with status V", NmeaSentence("GPRMC,214350,V,4023.8600,N,00339.1630,W,10.8,0.0,140605,2.5,W,S"),
     Verdict::StatusVoid},
    {"RMC of a receiver that lost its fix", "$GPRMC,,V,,S,,W,,,,,*35", Verdict::StatusVoid},
    {"RMC with mode N", NmeaSentence("GP" + Rmc + ",N"), Verdict::ModeNoFix},
    {"RMC without a date is still a position", NmeaSentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,,,"),
     Verdict::Fix},
    {"RMC with 31 February", NmeaSentence("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,310294,003.1,W"),
     Verdict::BadDate},
    {"RMC beyond the pole", NmeaSentence("GPRMC,123519,A,9107.038,N,01131.000,E,022.4,084.4,230394,003.1,W"),
     Verdict::BadLatitude},
    {"GLL of GPS", NmeaSentence("GP" + Gll), Verdict::Fix},
    {"GLL of the combined talker", NmeaSentence("GN" + Gll), Verdict::Fix},
    {"GLL with status V", NmeaSentence("GPGLL,4023.8600,N,00339.1630,W,214350,V,S"), Verdict::StatusVoid},
    {"GLL with mode N", NmeaSentence("GPGLL,4807.038,N,01131.000,E,123519,A,N"), Verdict::ModeNoFix},
    {"GLL of NMEA 1.5 without a status", NmeaSentence("GPGLL,4807.038,N,01131.000,E"), Verdict::TooFewFields},
    {"GLL with hemisphere X", NmeaSentence("GPGLL,4807.038,X,01131.000,E,123519,A,A"), Verdict::BadLatitudeRef},
    {"GSA without a fix", "$GPGSA,A,1,,,,,,,,,,,,,,,*1E", Verdict::ModeNoFix},
    {"GSA of a 3D fix", "$GPGSA,A,3,04,05,09,12,17,24,25,29,,,,,1.6,0.9,1.3*39", Verdict::Fix},
    {"GSA of the combined talker, 2D", NmeaSentence("GNGSA,A,2,10,13,23,,,,,,,,,,10.5,10.5,,1"), Verdict::Fix},
    {"RMC with a bad checksum", NmeaSentence("GP" + Rmc) + "0", Verdict::ChecksumFailed},
};

TEST(Sentences, EachTypeOfAnyTalkerGivesItsPositionOrWhyItIsNone)
{
    for (const SentenceCase& c : SentenceCases) {
        SCOPED_TRACE(c.name + ": " + c.line);
        nmea::Sentence sentence;
        nmea::Record record;
        const Verdict verdict = nmea::ParseSentence(c.line.c_str(), &sentence, &record);
        // The verdicts are compared as texts so that a failure names them in words.
        EXPECT_EQ(nmea::VerdictText(verdict), std::string(nmea::VerdictText(c.verdict)));
        // The rest concerns stored positions, which neither a refused line nor a GSA has.
        if (verdict != Verdict::Fix || std::holds_alternative<nmea::GsaRecord>(record))
            continue;
        const nmea::Position* position = std::visit(
            [](const auto& r) -> const nmea::Position* {
                // Checked at compile time for each record type, so one lambda serves them all: a
                // type with a position member gives its address, any other gives null. The pointer
                // refers into record and is valid only as long as that is.
                if constexpr (requires { r.position; })
                    return &r.position;
                return nullptr;
            },
            record);
        ASSERT_NE(position, nullptr);
        GpsFix fix{};
        StorePosition(*position, &fix);
        EXPECT_STREQ(fix.GetLatitude(), c.latitude);
        EXPECT_STREQ(fix.GetLongitude(), c.longitude);
        EXPECT_STREQ(fix.GetAltitude(), c.altitude);
        // The flag must agree with the text: an empty altitude means none, not zero.
        EXPECT_EQ(fix.HasAltitude(), c.altitude[0] != '\0');
    }
}

// A GGA whose other values are fixed: 8 satellites, HDOP 0.9, longitude 01131.000. An empty
// altitude makes it the GGA of a 2D fix, and an empty time leaves it without an epoch of its own.
std::string GgaAt(const char* time, const char* latitude, const char* altitude = "545.4")
{
    return NmeaSentence(std::string("GPGGA,") + time + "," + latitude + ",N,01131.000,E,1,08,0.9," + altitude +
                        ",M,46.9,M,,");
}

// An RMC of 23 March 1994 with 22.4 knots and course 84.4. With status V the position is still
// filled in, so the status alone must refuse it.
std::string RmcAt(const char* time, const char* latitude, const char* status = "A")
{
    return NmeaSentence(std::string("GPRMC,") + time + "," + status + "," + latitude +
                        ",N,01131.000,E,022.4,084.4,230394,003.1,W");
}

// Sentences given in order to one fresh updater, and the fix that must stand after the last of
// them.
struct EpochCase {
    const char* name;
    std::vector<std::string> lines;
    // After the last line: the fix's latitude and altitude, or nullptr for no fix.
    const char* latitude;
    // Empty when the fix must have no altitude, which is checked like any other value.
    const char* altitude = "";
};

// The time field separates the epochs. After a GGA of 123519, an RMC of 123519 keeps the altitude
// 545.4, while an RMC of 123520 starts a new epoch and leaves none. A no-fix sentence holds for
// the rest of its epoch, whichever order the lines come in, and the next time ends it. Sentences
// without a time, such as GSA or the empty RMC, count towards the epoch in progress.
const EpochCase EpochCases[] = {
    {"a receiver that sends only RMC", {RmcAt("123519", "4807.038"), RmcAt("123520", "4807.039")}, "4807.039"},
    {"GGA, then the RMC of its epoch: the altitude stays",
     {GgaAt("123519", "4807.038"), RmcAt("123519", "4807.038")}, "4807.038", "545.4"},
    {"RMC, then the GGA of its epoch", {RmcAt("123519", "4807.037"), GgaAt("123519", "4807.038")}, "4807.038",
     "545.4"},
    {"the next epoch's RMC is the newest position", {GgaAt("123519", "4807.038"), RmcAt("123520", "4807.039")},
     "4807.039"},
    {"GGA of a 2D fix", {GgaAt("123519", "4807.038", "")}, "4807.038"},
    {"GNS every second after a GGA long ago",
     {GgaAt("123519", "4807.038"),
      NmeaSentence("GNGNS,123619.00,4807.050,N,01131.000,E,AA,12,0.9,546.0,46.9,,"),
      NmeaSentence("GNGNS,123620.00,4807.051,N,01131.000,E,AA,12,0.9,546.1,46.9,,")},
     "4807.051", "546.1"},
    {"RMC status V after the GGA of its epoch", {GgaAt("123519", "4807.038"), RmcAt("123519", "4807.038", "V")},
     nullptr},
    {"a GGA after the RMC V of its epoch stays no fix",
     {RmcAt("123519", "4807.038", "V"), GgaAt("123519", "4807.038")}, nullptr},
    {"GSA mode 1 after the GGA of its epoch",
     {GgaAt("123519", "4807.038"), "$GPGSA,A,1,,,,,,,,,,,,,,,*1E"}, nullptr},
    {"GSA mode 2 after the GGA of its epoch: the receiver holds its altitude",
     {GgaAt("123519", "4807.038"), NmeaSentence("GPGSA,A,2,9,13,22,,,,,,,,,,2.8,2.6,1.0")}, "4807.038"},
    {"and the GGA after it in that epoch has none either",
     {NmeaSentence("GPGSA,A,2,9,13,22,,,,,,,,,,2.8,2.6,1.0"), GgaAt("", "4807.039")}, "4807.039"},
    {"GSA mode 2 holds for its epoch only",
     {GgaAt("123519", "4807.038"), NmeaSentence("GPGSA,A,2,9,13,22,,,,,,,,,,2.8,2.6,1.0"), GgaAt("123520", "4807.039")},
     "4807.039", "545.4"},
    {"GSA mode 3 leaves the fix", {GgaAt("123519", "4807.038"), "$GPGSA,A,3,04,05,09,12,17,24,25,29,,,,,1.6,0.9,1.3*39"},
     "4807.038", "545.4"},
    {"GLL status V", {GgaAt("123519", "4807.038"), NmeaSentence("GPGLL,4807.038,N,01131.000,E,123519,V,N")}, nullptr},
    {"GNS mode N", {GgaAt("123519", "4807.038"), NmeaSentence("GNGNS,123519.00,,,,,NN,00,,,,,")}, nullptr},
    {"a binary receiver's lost fix: RMC without a time, status V",
     {GgaAt("123519", "4807.038"), "$GPRMC,,V,,S,,W,,,,,*35"}, nullptr},
    {"the fix back in the next epoch",
     {RmcAt("123519", "4807.038", "V"), GgaAt("123520", "4807.040")}, "4807.040", "545.4"},
};

using EpochTest = GpsTest;

// The fix a fresh updater makes of lines; valid tells whether there is one.
GpsFix FixOf(const std::vector<std::string>& lines, bool* valid)
{
    // A new updater for each call, so no epoch, date or GSA mode is carried over from the previous
    // case.
    FixUpdater updater;
    for (const std::string& line : lines)
        updater.Take(line.c_str());
    // The flag and the fix are read under one hold of the lock, so they belong together.
    WaitForSingleObject(FixLock, INFINITE);
    *valid = FixValid;
    const GpsFix fix = CurrentFix;
    ReleaseMutex(FixLock);
    // Empties the queue, so messages do not pile up from case to case.
    TakeMessages();
    return fix;
}

TEST_F(EpochTest, TheFixIsTheNewestPositionOfItsEpochAndAnyNoFixOfTheEpochClearsItAtOnce)
{
    for (const EpochCase& c : EpochCases) {
        SCOPED_TRACE(c.name);
        bool valid = false;
        const GpsFix fix = FixOf(c.lines, &valid);
        // The position is compared only when there is a fix. A wrong flag ends the whole test
        // here, since the texts would then mean nothing.
        ASSERT_EQ(valid, c.latitude != nullptr);
        if (valid) {
            EXPECT_STREQ(fix.GetLatitude(), c.latitude);
            EXPECT_STREQ(fix.GetAltitude(), c.altitude);
        }
    }
}

// What an epoch's sentences say beside the position: -1 and NaN for what they do not say.
struct DetailCase {
    const char* name;
    std::vector<std::string> lines;
    // The values stand in the order time of day, days, satellites, HDOP, PDOP, speed in km/h,
    // course. A row that stops early leaves the rest at the defaults of FixDetails, which stand
    // for unknown.
    FixDetails details;
};

// 12:35:19 as milliseconds of the day: 755 minutes are 45300 seconds, plus 19 gives 45319 seconds.
constexpr UtcMillis At123519 = ((12 * 60 + 35) * 60 + 19) * kMillisPerSecond;
// The last three numbers are PDOP, HDOP and VDOP, so this sentence supplies the PDOP of 1.6 in the
// first case.
const std::string Gsa3D = NmeaSentence("GPGSA,A,3,04,05,09,12,17,24,25,29,,,,,1.6,0.9,1.3");

// RMC gives the speed in knots, so 22.4 must arrive as 22.4 * 1.852 = 41.4848 km/h. A new epoch
// keeps the date but drops speed and course, which belong to their own second. An HDOP written as
// 1e3 and a speed of -1.0 count as unknown without costing the fix, and a course of 360 is stored
// as 0.
const DetailCase DetailCases[] = {
    {"GGA, GSA and RMC of one epoch give everything",
     {GgaAt("123519.50", "4807.038"), Gsa3D, RmcAt("123519.50", "4807.038")},
     {At123519 + 500, DaysFromCivil(1994, 3, 23), 8, 0.9, 1.6, 22.4 * 1.852, 84.4}},
    {"RMC before the GGA of its epoch", {RmcAt("123519", "4807.038"), GgaAt("123519", "4807.038")},
     {At123519, DaysFromCivil(1994, 3, 23), 8, 0.9, kUnknown, 22.4 * 1.852, 84.4}},
    {"GGA alone: no date, speed or course", {GgaAt("123519", "4807.038")}, {At123519, -1, 8, 0.9}},
    {"the next epoch keeps the receiver's date, not its speed",
     {GgaAt("123519", "4807.038"), RmcAt("123519", "4807.038"), GgaAt("123520", "4807.039")},
     {At123519 + 1000, DaysFromCivil(1994, 3, 23), 8, 0.9}},
    {"GNS", {NmeaSentence("GNGNS,123519.00,4807.050,N,01131.000,E,AA,12,0.7,546.0,46.9,,")}, {At123519, -1, 12, 0.7}},
    {"empty and malformed fields are unknown",
     {NmeaSentence("GPGGA,123519,4807.038,N,01131.000,E,1,,1e3,545.4,M,46.9,M,,"),
      NmeaSentence("GPRMC,123519,A,4807.038,N,01131.000,E,-1.0,,230394,003.1,W")},
     {At123519, DaysFromCivil(1994, 3, 23), -1}},
    {"a course of 360 degrees is north",
     {NmeaSentence("GPRMC,123519,A,4807.038,N,01131.000,E,0.0,360.0,230394,003.1,W")},
     {At123519, DaysFromCivil(1994, 3, 23), -1, kUnknown, kUnknown, 0.0, 0.0}},
};

// NaN stands for unknown and equals nothing, itself included, so it needs its own check. A number
// expected where the fix has NaN still fails, in EXPECT_NEAR. The tolerance allows for rounding in
// the conversion from knots.
void ExpectSame(double expected, double actual, const char* what)
{
    if (std::isnan(expected))
        EXPECT_TRUE(std::isnan(actual)) << what << " " << actual;
    else
        EXPECT_NEAR(expected, actual, 1e-9) << what;
}

TEST_F(EpochTest, TheFixCarriesWhatItsEpochSaidBesideThePosition)
{
    for (const DetailCase& c : DetailCases) {
        SCOPED_TRACE(c.name);
        bool valid = false;
        const FixDetails details = FixOf(c.lines, &valid).details;
        ASSERT_TRUE(valid);
        EXPECT_EQ(c.details.timeOfDay, details.timeOfDay);
        EXPECT_EQ(c.details.days, details.days);
        EXPECT_EQ(c.details.satellites, details.satellites);
        ExpectSame(c.details.hdop, details.hdop, "HDOP");
        ExpectSame(c.details.pdop, details.pdop, "PDOP");
        ExpectSame(c.details.speedKmh, details.speedKmh, "speed");
        ExpectSame(c.details.course, details.course, "course");
    }
}

std::filesystem::path CaptureFolder()
{
    return std::filesystem::path(KORVALO_SOURCE_DIR) / ".." / "shared" / "data" / "nmea";
}

// A number of a gpsd report ("lat":46.40), NAN when the report has none.
double ReportNumber(const std::string& report, const std::string& name)
{
    // The quotes and the colon are part of the search, so "alt" does not find "altMSL".
    const std::size_t at = report.find("\"" + name + "\":");
    // The 3 stands for the two quotes and the colon: for lat, 6 characters are skipped and strtod
    // reads up to the next comma.
    return at == std::string::npos ? NAN : std::strtod(report.c_str() + at + name.size() + 3, nullptr);
}

// Turns the degrees and minutes of NMEA into signed decimal degrees. Latitude has 2 degree digits
// and longitude 3: 4807.038 is 48 + 7.038 / 60 = 48.1173. The result is negative when ref is the
// letter given as negative, S or W.
double Degrees(const char* text, int degreeDigits, char ref, char negative)
{
    const std::string t(text);
    const double degrees = std::stod(t.substr(0, degreeDigits)) + std::stod(t.substr(degreeDigits)) / 60.0;
    return ref == negative ? -degrees : degrees;
}

// gpsd's decoded captures interleave the NMEA it read with its own reports: at each TPV, the fix
// taken from the sentences before it must be gpsd's, position and altitude alike.
TEST_F(EpochTest, CapturesGiveTheFixGpsdFoundInTheirSentences)
{
    if (!std::filesystem::is_directory(CaptureFolder()))
        GTEST_SKIP() << "no receiver captures at " << CaptureFolder();
    int compared = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CaptureFolder())) {
        if (entry.path().extension() != ".chk")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream file(entry.path(), std::ios::binary);
        // One updater for each capture, as each is the stream of a different receiver.
        FixUpdater updater;
        int sentences = 0;
        for (std::string line; std::getline(file, line);) {
            // getline has already removed the newline, so this mostly strips the carriage return,
            // which would otherwise reach the updater with the sentence.
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                line.pop_back();
            // A line of GpsLineCapacity characters or more is skipped and not counted, since the
            // terminating zero has to fit as well.
            if (line.rfind("$", 0) == 0 && line.size() < GpsLineCapacity) {
                updater.Take(line.c_str());
                ++sentences;
            }
            // A receiver whose sentences gpsd does not pass on is for gpsd:// alone.
            if (line.rfind("{\"class\":\"TPV\"", 0) != 0 || sentences == 0)
                continue;
            SCOPED_TRACE(line);
            const double mode = ReportNumber(line, "mode");
            // Time only and simulation: gpsd's judgement of something the sentences do not say.
            const double status = ReportNumber(line, "status");
            // A report without a status gives NaN, which equals neither number, so it is compared
            // as usual.
            if (status == 7 || status == 8)
                continue;
            WaitForSingleObject(FixLock, INFINITE);
            const bool valid = FixValid;
            const GpsFix fix = CurrentFix;
            ReleaseMutex(FixLock);
            ++compared;
            // In gpsd's reports mode 2 is a 2D fix and mode 3 a 3D fix; anything lower means no
            // fix, and the updater must then show none either.
            if (mode < 2) {
                EXPECT_FALSE(valid);
                continue;
            }
            ASSERT_TRUE(valid);
            // The tolerance of 1e-6 degrees is about 0.1 m of latitude, enough for the rounding in
            // gpsd's decimal numbers.
            EXPECT_NEAR(Degrees(fix.GetLatitude(), 2, fix.GetLatitudeRef(), 'S'), ReportNumber(line, "lat"), 1e-6);
            EXPECT_NEAR(Degrees(fix.GetLongitude(), 3, fix.GetLongitudeRef(), 'W'), ReportNumber(line, "lon"), 1e-6);
            // A 2D fix must have no altitude at all, even if a GGA of its epoch carried one.
            EXPECT_EQ(fix.HasAltitude(), mode == 3);
            // The altitude above mean sea level is preferred, as that is what GGA and GNS carry;
            // alt is used for reports without it.
            const double altitude = std::isnan(ReportNumber(line, "altMSL")) ? ReportNumber(line, "alt")
                                                                              : ReportNumber(line, "altMSL");
            if (mode == 3 && !std::isnan(altitude)) {
                EXPECT_NEAR(std::atof(fix.GetAltitude()), altitude, 0.01);
            }
        }
        TakeMessages();
    }
    // Guards against a pass in which the filters above left next to nothing to compare.
    EXPECT_GT(compared, 50);
}

} // namespace
