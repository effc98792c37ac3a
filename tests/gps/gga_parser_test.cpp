#include <gtest/gtest.h>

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
void SeedPreviousFix()
{
    CurrentFix.SetLatitude("1111.1111");
    CurrentFix.SetLatitudeRef('S');
    CurrentFix.SetLongitude("02222.2222");
    CurrentFix.SetLongitudeRef('W');
    CurrentFix.SetAltitude("9.9");
    CurrentFix.SetAltitudeRef(1);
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

using ParserTest = GpsTest;

TEST_F(ParserTest, SentencesStoreFixOrAreIgnored)
{
    for (const ParseCase& c : ParseCases) {
        SCOPED_TRACE(c.name);
        SeedPreviousFix();
        const bool previousValid = c.accepted ? !c.fixValid : true;
        FixValid = previousValid;
        const GpsFix before = CurrentFix;
        LogCapture log;

        ParseSentence(c.line);

        const std::vector<UINT> posted = TakeMessages();
        if (c.accepted) {
            EXPECT_EQ(posted, std::vector<UINT>{WM_GPS_UPDATED});
            EXPECT_EQ(FixValid.load(), c.fixValid);
            EXPECT_STREQ(CurrentFix.GetLatitude(), c.latitude);
            EXPECT_EQ(CurrentFix.GetLatitudeRef(), c.latitudeRef);
            EXPECT_STREQ(CurrentFix.GetLongitude(), c.longitude);
            EXPECT_EQ(CurrentFix.GetLongitudeRef(), c.longitudeRef);
            EXPECT_STREQ(CurrentFix.GetAltitude(), c.altitude);
            EXPECT_EQ(CurrentFix.altitudeRef, 0);
        } else {
            EXPECT_TRUE(posted.empty());
            EXPECT_EQ(FixValid.load(), previousValid);
            EXPECT_EQ(std::memcmp(&CurrentFix, &before, sizeof before), 0);
        }
        EXPECT_EQ(log.Lines(), c.log);
    }
}

TEST(CopyField, CopiesWhatFitsAndLeavesTheRestUntouched)
{
    const char line[] = "$ID,,abc,abcdefghijkl,";
    const int starts[FieldStartCount] = {1, 4, 5, 9, 22};
    char out[13];

    std::memset(out, 'x', sizeof out);
    EXPECT_TRUE(CopyField(line, starts, 2, out, sizeof out));
    EXPECT_STREQ(out, "");
    EXPECT_TRUE(CopyField(line, starts, 3, out, sizeof out));
    EXPECT_STREQ(out, "abc");
    EXPECT_TRUE(CopyField(line, starts, 4, out, 13));
    EXPECT_STREQ(out, "abcdefghijkl");

    std::memset(out, 'x', sizeof out);
    EXPECT_FALSE(CopyField(line, starts, 4, out, 12));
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

TEST_F(ParserTest, RealCapturesStoreEveryChecksummedGgaAsSent)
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
        FixValid = false;
        int lineNumber = 0;
        for (std::string line; std::getline(file, line);) {
            ++lineNumber;
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                line.pop_back();
            if (!line.empty() && line[0] == '#')
                continue;
            SCOPED_TRACE(lineNumber);
            const GgaFields expected = ReadGga(line);
            const GpsFix before = CurrentFix;
            const bool validBefore = FixValid;

            ParseSentence(line.c_str());

            const std::vector<UINT> posted = TakeMessages();
            if (!expected.accepted) {
                EXPECT_TRUE(posted.empty()) << line;
                EXPECT_EQ(std::memcmp(&CurrentFix, &before, sizeof before), 0) << line;
                EXPECT_EQ(FixValid.load(), validBefore) << line;
                continue;
            }
            ++acceptedTotal;
            const std::vector<std::string>& f = expected.fields;
            EXPECT_EQ(posted, std::vector<UINT>{WM_GPS_UPDATED}) << line;
            EXPECT_EQ(CurrentFix.GetLatitude(), f[2]) << line;
            EXPECT_EQ(CurrentFix.GetLatitudeRef(), f[3] == "N" || f[3] == "S" ? f[3][0] : before.latitudeRef) << line;
            EXPECT_EQ(CurrentFix.GetLongitude(), f[4]) << line;
            EXPECT_EQ(CurrentFix.GetLongitudeRef(), f[5] == "E" || f[5] == "W" ? f[5][0] : before.longitudeRef)
                << line;
            EXPECT_EQ(CurrentFix.GetAltitude(), f[9]) << line;
            EXPECT_EQ(FixValid.load(), !f[6].empty() && f[6][0] != '0') << line;
        }
    }
    EXPECT_GT(acceptedTotal, 50);
}

TEST_F(ParserTest, BinaryCaptureThroughTheLineReaderChangesNothing)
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
    ReadIndex = ReadCount = 0;
    FixValid = false;
    const GpsFix before = CurrentFix;
    HANDLE port = OpenGpsPort();
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    ReaderRunning = true;
    std::thread receiver([&] { pty.Write(bytes + "\r\n$END\r\n"); });

    int lines = 0;
    char line[GpsLineCapacity];
    while (ReadGpsLine(line, port) && std::strcmp(line, "$END") != 0) {
        ParseSentence(line);
        ++lines;
    }
    receiver.join();
    CloseHandle(port);
    ReaderRunning = false;

    EXPECT_GT(lines, 10);
    // Raw mode passes every byte: none is taken as a flow-control or signal character.
    EXPECT_GE(log.BytesRead(), static_cast<long>(bytes.size() + 7));
    EXPECT_TRUE(TakeMessages().empty());
    EXPECT_FALSE(FixValid.load());
    EXPECT_EQ(std::memcmp(&CurrentFix, &before, sizeof before), 0);
}

} // namespace
