#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "gps/gga_parser.h"
#include "gps/gps_fix.h"
#include "gps/gps_reader.h"
#include "gps/serial_link.h"
#include "gps_test_support.h"

namespace {

using Lines = std::vector<std::string>;

Lines PositionLog(char quality, const char* altitude)
{
    return {std::string("fixQuality = ") + quality, "lat = 5012.3456,N", "lng = 00845.6789,E",
            std::string("alt = ") + altitude};
}

const Lines NoFixLog = {"fixQuality = 0", "lat = ,,", "lng = ,,", "alt = "};

struct ParseCase {
    const char* name;
    const char* line;
    bool accepted;
    bool fixValid;
    const char* latitude;
    char latitudeRef;
    const char* longitude;
    char longitudeRef;
    const char* altitude;
    Lines log;
};

// The fix before each case; an ignored line must leave all of it, and an accepted one replace it.
GpsFix PreviousFix()
{
    GpsFix fix{};
    fix.SetLatitude("1111.1111");
    fix.SetLatitudeRef('S');
    fix.SetLongitude("02222.2222");
    fix.SetLongitudeRef('W');
    fix.SetAltitude("9.9");
    fix.SetAltitudeRef(1);
    return fix;
}

const ParseCase ParseCases[] = {
    {"worked example", "$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000*59", true, true,
     "5012.3456", 'N', "00845.6789", 'E', "112.4", PositionLog('1', "112.4")},
    {"no fix: empty texts, hemispheres kept", "$GPGGA,101531.000,,,,,0,00,,,M,,M,,*7F", true, false, "", 'S', "", 'W',
     "", NoFixLog},
    {"checksum digits in lower case", "$GPGGA,101531.000,,,,,0,00,,,M,,M,,*7f", true, false, "", 'S', "", 'W', "",
     NoFixLog},
    {"checksum with a leading zero, exactly ten commas",
     "$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M*00", true, true, "5012.3456", 'N', "00845.6789",
     'E', "112.4", PositionLog('1', "112.4")},
    {"single-digit checksum", "$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M*0", false, false, "", 0,
     "", 0, "", {"checksum failed,00,0"}},
    {"wrong checksum", "$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000*58", false, false,
     "", 0, "", 0, "", {"checksum failed,59,58"}},
    {"space after the checksum", "$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000*59 ",
     false, false, "", 0, "", 0, "", {"checksum failed,59,59 "}},
    {"second star after the checksum",
     "$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000*59*", false, false, "", 0, "", 0, "",
     {"checksum failed,59,59*"}},
    {"no star", "$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000", false, false, "", 0, "",
     0, "", {"checksum failed,59,"}},
    {"GNGGA", "$GNGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000*47", false, false, "", 0, "",
     0, "", {}},
    {"gpgga in lower case", "$gpgga,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000*79", false,
     false, "", 0, "", 0, "", {}},
    {"GPRMC", "$GPRMC,101530.000,A,5012.3456,N,00845.6789,E,0.0,0.0,150624,,,A*67", false, false, "", 0, "", 0, "",
     {}},
    {"identifier of six characters", "$GPGGAX,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000*01",
     false, false, "", 0, "", 0, "", {}},
    {"altitude of 13 characters", "$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,1234567890.12,M,47.9,M,,0000*5D",
     false, false, "", 0, "", 0, "", {"fixQuality = 1", "lat = 5012.3456,N", "lng = 00845.6789,E"}},
    {"altitude of 12 characters", "$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,123456789.12,M,47.9,M,,0000*6D",
     true, true, "5012.3456", 'N', "00845.6789", 'E', "123456789.12", PositionLog('1', "123456789.12")},
    {"latitude of 13 characters", "$GPGGA,101530.000,5012.34567890,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000*5F",
     false, false, "", 0, "", 0, "", {"fixQuality = 1"}},
    {"fix quality 2", "$GPGGA,101530.000,5012.3456,N,00845.6789,E,2,07,1.2,112.4,M,47.9,M,,0000*5A", true, true,
     "5012.3456", 'N', "00845.6789", 'E', "112.4", PositionLog('2', "112.4")},
    {"fix quality 6", "$GPGGA,101530.000,5012.3456,N,00845.6789,E,6,07,1.2,112.4,M,47.9,M,,0000*5E", true, true,
     "5012.3456", 'N', "00845.6789", 'E', "112.4", PositionLog('6', "112.4")},
    {"below sea level", "$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,-3.5,M,47.9,M,,0000*74", true, true,
     "5012.3456", 'N', "00845.6789", 'E', "-3.5", PositionLog('1', "-3.5")},
    {"25 commas", "$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000,,,,,,,,,,,*75", true, true,
     "5012.3456", 'N', "00845.6789", 'E', "112.4", PositionLog('1', "112.4")},
    {"nine commas", "$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4*61", false, false, "", 0, "", 0, "",
     {}},
    {"empty fix quality is no fix", "$GPGGA,101530.000,5012.3456,N,00845.6789,E,,07,1.2,112.4,M,47.9,M,,0000*68", true,
     false, "5012.3456", 'N', "00845.6789", 'E', "112.4", PositionLog(',', "112.4")},
    {"no dollar sign", "GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000*59", false, false, "",
     0, "", 0, "", {}},
    {"empty line", "", false, false, "", 0, "", 0, "", {}},
};

// The pure parse, then the store into a fix of the test's own: what ParseSentence does, without
// the process-wide fix, its lock or the main window.
TEST(ParseGga, SentencesAreTakenOrRefusedWithTheirLogLines)
{
    for (const ParseCase& c : ParseCases) {
        SCOPED_TRACE(c.name);
        GpsFix fix = PreviousFix();
        const GpsFix before = fix;
        LogCapture log;

        GgaSentence sentence{};
        const GgaVerdict verdict = ParseGga(c.line, &sentence);
        LogGga(verdict, sentence);

        EXPECT_EQ(verdict == GgaVerdict::Taken, c.accepted);
        if (c.accepted) {
            StoreGga(sentence, &fix);
            EXPECT_EQ(sentence.fix, c.fixValid);
            EXPECT_STREQ(fix.GetLatitude(), c.latitude);
            EXPECT_EQ(fix.GetLatitudeRef(), c.latitudeRef);
            EXPECT_STREQ(fix.GetLongitude(), c.longitude);
            EXPECT_EQ(fix.GetLongitudeRef(), c.longitudeRef);
            EXPECT_STREQ(fix.GetAltitude(), c.altitude);
            EXPECT_EQ(fix.altitudeRef, 0);
        } else {
            EXPECT_EQ(std::memcmp(&fix, &before, sizeof before), 0);
        }
        EXPECT_EQ(log.Lines(), c.log);
    }
}

TEST(ParseGga, SaysWhyALineWasNotTaken)
{
    const struct {
        const char* line;
        GgaVerdict verdict;
    } cases[] = {
        {"", GgaVerdict::NotASentence},
        {"GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000*59", GgaVerdict::NotASentence},
        {"$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000*58", GgaVerdict::ChecksumFailed},
        {"$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4*61", GgaVerdict::TooFewFields},
        {"$GPRMC,101530.000,A,5012.3456,N,00845.6789,E,0.0,0.0,150624,,,A*67", GgaVerdict::NotGga},
        {"$GPGGA,101530.000,5012.34567890,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000*5F",
         GgaVerdict::LatitudeTooLong},
        {"$GPGGA,101530.000,5012.3456,N,00845.67890123,E,1,07,1.2,112.4,M,47.9,M,,0000*59",
         GgaVerdict::LongitudeTooLong},
        {"$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,1234567890.12,M,47.9,M,,0000*5D",
         GgaVerdict::AltitudeTooLong},
        {"$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000*59", GgaVerdict::Taken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        GgaSentence sentence{};
        EXPECT_EQ(ParseGga(c.line, &sentence), c.verdict);
    }
}

using ParseSentenceTest = GpsTest;

TEST_F(ParseSentenceTest, StoresATakenSentenceUnderTheLockAndPostsOnce)
{
    CurrentFix = PreviousFix();
    FixValid = false;
    LogCapture log;

    ParseSentence("$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000*59");

    EXPECT_EQ(TakeMessages(), std::vector<UINT>{WM_GPS_UPDATED});
    EXPECT_TRUE(FixValid.load());
    EXPECT_STREQ(CurrentFix.GetLatitude(), "5012.3456");
    EXPECT_EQ(CurrentFix.GetLatitudeRef(), 'N');
    EXPECT_STREQ(CurrentFix.GetLongitude(), "00845.6789");
    EXPECT_EQ(CurrentFix.GetLongitudeRef(), 'E');
    EXPECT_STREQ(CurrentFix.GetAltitude(), "112.4");
    EXPECT_EQ(CurrentFix.altitudeRef, 0);
    EXPECT_EQ(log.Lines(), PositionLog('1', "112.4"));

    ParseSentence("$GPGGA,101531.000,,,,,0,00,,,M,,M,,*7F");
    EXPECT_EQ(TakeMessages(), std::vector<UINT>{WM_GPS_UPDATED});
    EXPECT_FALSE(FixValid.load());
    EXPECT_STREQ(CurrentFix.GetLatitude(), "");
    EXPECT_EQ(CurrentFix.GetLatitudeRef(), 'N');
}

TEST_F(ParseSentenceTest, ALineNotTakenChangesNothingAndPostsNothing)
{
    CurrentFix = PreviousFix();
    const GpsFix before = CurrentFix;
    for (const bool valid : {false, true}) {
        FixValid = valid;
        LogCapture log;
        ParseSentence("$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,1234567890.12,M,47.9,M,,0000*5D");
        EXPECT_TRUE(TakeMessages().empty());
        EXPECT_EQ(FixValid.load(), valid);
        EXPECT_EQ(std::memcmp(&CurrentFix, &before, sizeof before), 0);
        EXPECT_EQ(log.Lines(), (Lines{"fixQuality = 1", "lat = 5012.3456,N", "lng = 00845.6789,E"}));
    }
}

TEST(CopyField, CopiesWhatFitsAndLeavesTheRestUntouched)
{
    const char line[] = "$ID,,abc,abcdefghijkl,";
    SentenceFields fields{};
    fields.count = 5;
    const int begins[] = {0, 1, 4, 5, 9, 22};
    const int ends[] = {0, 3, 4, 8, 21, 22};
    std::copy(std::begin(begins), std::end(begins), fields.begin);
    std::copy(std::begin(ends), std::end(ends), fields.end);
    char out[13];

    std::memset(out, 'x', sizeof out);
    EXPECT_TRUE(CopyField(line, fields, 2, out, sizeof out));
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(CopyField(line, fields, 3, out, sizeof out));
    EXPECT_STREQ(out, "abc");
    EXPECT_TRUE(CopyField(line, fields, 4, out, 13));
    EXPECT_STREQ(out, "abcdefghijkl");

    std::memset(out, 'x', sizeof out);
    EXPECT_FALSE(CopyField(line, fields, 4, out, 12));
    EXPECT_EQ(std::string(out, sizeof out), std::string(sizeof out, 'x'));
}

std::filesystem::path CaptureFolder()
{
    return std::filesystem::path(KORVALO_SOURCE_DIR) / ".." / "shared" / "data" / "nmea";
}

// Our own reading of a sentence, to compare the parser with.
struct GgaFields {
    bool accepted = false;
    std::vector<std::string> fields;
};

GgaFields ReadGga(const std::string& line)
{
    GgaFields result;
    const std::size_t star = line.find('*');
    if (line.empty() || line[0] != '$' || star == std::string::npos)
        return result;
    unsigned sum = 0;
    for (std::size_t i = 1; i < star; ++i)
        sum ^= static_cast<unsigned char>(line[i]);
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", sum);
    const std::string received = line.substr(star + 1);
    if (received.size() != 2 || std::toupper(static_cast<unsigned char>(received[0])) != hex[0] ||
        std::toupper(static_cast<unsigned char>(received[1])) != hex[1])
        return result;
    std::string field;
    for (std::size_t i = 1; i <= star; ++i) {
        if (i == star || line[i] == ',') {
            result.fields.push_back(field);
            field.clear();
        } else {
            field += line[i];
        }
    }
    result.accepted = result.fields.size() >= 11 && result.fields[0] == "GPGGA" && result.fields[2].size() <= 12 &&
                      result.fields[4].size() <= 12 && result.fields[9].size() <= 12;
    return result;
}

TEST(ParseGga, RealCapturesGiveEveryChecksummedGgaAsSent)
{
    if (!std::filesystem::is_directory(CaptureFolder()))
        GTEST_SKIP() << "no receiver captures at " << CaptureFolder();
    int acceptedTotal = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CaptureFolder())) {
        if (entry.path().extension() != ".log" || entry.path().filename() == "bu303-moving.log")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream file(entry.path(), std::ios::binary);
        LogCapture log;
        GpsFix fix{};
        int lineNumber = 0;
        for (std::string line; std::getline(file, line);) {
            ++lineNumber;
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                line.pop_back();
            if (!line.empty() && line[0] == '#')
                continue;
            SCOPED_TRACE(lineNumber);
            const GgaFields expected = ReadGga(line);
            const GpsFix before = fix;

            GgaSentence sentence{};
            const GgaVerdict verdict = ParseGga(line.c_str(), &sentence);
            if (!expected.accepted) {
                EXPECT_NE(verdict, GgaVerdict::Taken) << line;
                continue;
            }
            ++acceptedTotal;
            ASSERT_EQ(verdict, GgaVerdict::Taken) << line;
            StoreGga(sentence, &fix);
            const std::vector<std::string>& f = expected.fields;
            EXPECT_EQ(fix.GetLatitude(), f[2]) << line;
            EXPECT_EQ(fix.GetLatitudeRef(), f[3] == "N" || f[3] == "S" ? f[3][0] : before.latitudeRef) << line;
            EXPECT_EQ(fix.GetLongitude(), f[4]) << line;
            EXPECT_EQ(fix.GetLongitudeRef(), f[5] == "E" || f[5] == "W" ? f[5][0] : before.longitudeRef) << line;
            EXPECT_EQ(fix.GetAltitude(), f[9]) << line;
            EXPECT_EQ(sentence.fix, !f[6].empty() && f[6][0] != '0') << line;
        }
    }
    EXPECT_GT(acceptedTotal, 50);
}

TEST(ParseGga, BinaryCaptureThroughTheLineReaderGivesNoSentence)
{
    const std::filesystem::path capture = CaptureFolder() / "bu303-moving.log";
    if (!std::filesystem::exists(capture))
        GTEST_SKIP() << "no binary capture at " << capture;
    std::ifstream file(capture, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());

    Pty pty;
    ASSERT_TRUE(pty.IsOpen());
    UsePort(pty.SlavePath());
    LogCapture log;
    HANDLE port = OpenGpsPort();
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    ReaderRunning = true;
    std::thread receiver([&] { pty.Write(bytes + "\r\n$END\r\n"); });

    int lines = 0;
    int taken = 0;
    LineReader reader{};
    char line[GpsLineCapacity];
    while (ReadGpsLine(&reader, line, port) && std::strcmp(line, "$END") != 0) {
        GgaSentence sentence{};
        taken += ParseGga(line, &sentence) == GgaVerdict::Taken ? 1 : 0;
        ++lines;
    }
    receiver.join();
    CloseHandle(port);
    ReaderRunning = false;

    EXPECT_GT(lines, 10);
    // Raw mode passes every byte: none is taken as a flow-control or signal character.
    EXPECT_GE(log.BytesRead(), static_cast<long>(bytes.size() + 7));
    EXPECT_EQ(taken, 0);
}

} // namespace
