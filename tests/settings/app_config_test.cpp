#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "settings/app_config.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::u16string Wide(const char* s)
{
    WCHAR buffer[512];
    EXPECT_TRUE(Utf8ToWide(s, buffer, 512));
    return buffer;
}

// Each test gets its own settings folder and starts from the construction defaults.
class AppConfigTest : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        Config.ComPort[0] = 0;
        Config.BaudRate = 4800;
        Config.SourceDir[0] = 0;
        Config.DestinationDir[0] = 0;
    }
    void TearDown() override
    {
        Config.LogStream = stderr;
    }
    fs::path Store() const { return home / "korvalo" / "registry.reg"; }
    void WriteStore(const std::string& text) const
    {
        fs::create_directories(Store().parent_path());
        std::ofstream(Store(), std::ios::binary) << text;
    }
    std::string ReadStore() const
    {
        std::ifstream in(Store(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    support::TempFolder temp{"korvalo-settings"};
    const fs::path home = temp.Path();
};

TEST_F(AppConfigTest, FirstRunFindsNoKeyAndKeepsDefaults)
{
    EXPECT_EQ(Config.Load(), 0);
    EXPECT_EQ(std::u16string(Config.GetComPort()), u"");
    EXPECT_EQ(Config.GetBaudRate(), 4800u);
    EXPECT_EQ(std::u16string(Config.GetSourceDir()), u"");
    EXPECT_EQ(std::u16string(Config.GetDestinationDir()), u"");
}

TEST_F(AppConfigTest, SaveWritesTheStoreAndLoadGivesTheValuesBack)
{
    StringCchCopyW(Config.ComPort, 20, u"/dev/ttyUSB0");
    Config.BaudRate = 9600;
    StringCchCopyW(Config.SourceDir, 260, Wide("/home/ana/Pictures/相機/").c_str());
    StringCchCopyW(Config.DestinationDir, 260, u"/home/ana/Tagged \"gps\"\\");
    Config.Save();

    EXPECT_EQ(ReadStore(), "Windows Registry Editor Version 5.00\n"
                           "\n"
                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvalo]\n"
                           "\"ComPort\"=\"/dev/ttyUSB0\"\n"
                           "\"BaudRate\"=dword:00002580\n"
                           "\"SourceDir\"=\"/home/ana/Pictures/相機/\"\n"
                           "\"DestinationDir\"=\"/home/ana/Tagged \\\"gps\\\"\\\\\"\n"
                           "\n");

    Config.ComPort[0] = 0;
    Config.BaudRate = 4800;
    Config.SourceDir[0] = 0;
    Config.DestinationDir[0] = 0;
    EXPECT_EQ(Config.Load(), 1);
    EXPECT_EQ(std::u16string(Config.GetComPort()), u"/dev/ttyUSB0");
    EXPECT_EQ(Config.GetBaudRate(), 9600u);
    EXPECT_EQ(std::u16string(Config.GetSourceDir()), Wide("/home/ana/Pictures/相機/"));
    EXPECT_EQ(std::u16string(Config.GetDestinationDir()), u"/home/ana/Tagged \"gps\"\\");
}

TEST_F(AppConfigTest, StoredTypesAndSizesAreThoseOfTheRecord)
{
    Config.BaudRate = 12345; // not one of the three speeds: kept as it is
    Config.Save();
    Config.BaudRate = 0;
    ASSERT_EQ(Config.Load(), 1);
    EXPECT_EQ(Config.GetBaudRate(), 12345u);

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Korvalo", 0, 0, &key), ERROR_SUCCESS);
    BYTE data[520];
    DWORD type = 0;
    DWORD size = sizeof data;
    ASSERT_EQ(RegQueryValueExW(key, u"ComPort", nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 2u); // the terminator alone
    size = sizeof data;
    ASSERT_EQ(RegQueryValueExW(key, u"BaudRate", nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);
    RegCloseKey(key);
}

TEST_F(AppConfigTest, HostileStoreNeverOverrunsAField)
{
    StringCchCopyW(Config.ComPort, 20, u"/dev/ttyACM0");
    Config.BaudRate = 4800;
    StringCchCopyW(Config.SourceDir, 260, u"/photos");
    WriteStore("\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
               "garbage line without meaning\r\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvalo]\r\n"
               "\"ComPort\"=\"" + std::string(10000, 'A') + "\"\r\n"
               "\"BaudRate\"=\"9600\"\r\n"
               "\"SourceDir\"=\"" + std::string(300, 'b') + "\"\r\n"
               "\"DestinationDir\"=\"/home/ana/out\"\r\n"
               "\"Broken\"=dword:zz\r\n");
    EXPECT_EQ(Config.Load(), 1);
    EXPECT_EQ(std::u16string(Config.GetComPort()), u"/dev/ttyACM0");
    EXPECT_EQ(Config.GetBaudRate(), 4800u);
    EXPECT_EQ(std::u16string(Config.GetSourceDir()), u"/photos");
    EXPECT_EQ(std::u16string(Config.GetDestinationDir()), u"/home/ana/out");
}

TEST_F(AppConfigTest, LongestValuesThatFitAreLoaded)
{
    WriteStore("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvalo]\n"
               "\"ComPort\"=\"/dev/" + std::string(14, 'c') + "\"\n"
               "\"SourceDir\"=\"/" + std::string(258, 's') + "\"\n"
               "\"DestinationDir\"=\"/" + std::string(259, 'd') + "\"\n");
    StringCchCopyW(Config.DestinationDir, 260, u"/kept");
    EXPECT_EQ(Config.Load(), 1);
    EXPECT_EQ(lstrlenW(Config.GetComPort()), 19);
    EXPECT_EQ(lstrlenW(Config.GetSourceDir()), 259);
    EXPECT_EQ(std::u16string(Config.GetDestinationDir()), u"/kept"); // 260 characters do not fit
}

TEST_F(AppConfigTest, SaveIntoAStoreThatCannotBeCreatedOnlyLogs)
{
    const fs::path blocker = home / "not-a-folder";
    std::ofstream(blocker) << "x";
    setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
    FILE* log = std::tmpfile();
    Config.LogStream = log;
    Config.Save();
    std::fflush(log);
    std::rewind(log);
    char text[128] = {};
    std::fread(text, 1, sizeof text - 1, log);
    std::fclose(log);
    Config.LogStream = stderr;
    EXPECT_STREQ(text, "open registry key for save failed\n");
}

std::string CaptureLog(void (*write)())
{
    FILE* log = std::tmpfile();
    Config.LogStream = log;
    write();
    std::fflush(log);
    std::rewind(log);
    std::string text;
    for (int c; (c = std::fgetc(log)) != EOF;)
        text.push_back(static_cast<char>(c));
    std::fclose(log);
    Config.LogStream = stderr;
    return text;
}

TEST(AppConfigLog, LineFeedFollowsTheFormatNotTheOutput)
{
    struct Case {
        void (*write)();
        const char* expected;
    } cases[] = {
        {[] { Config.Log(u"a"); }, "a\n"},
        {[] { Config.Log(u"a\n"); }, "a\n"},
        {[] { Config.Log(u"%s", u"line\n"); }, "line\n\n"},
        {[] { Config.Log(u"%ld bytes read from com port\n", 64); }, "64 bytes read from com port\n"},
        {[] { Config.Log(u"lat = %hs,%c\n", "5012.3456", u'N'); }, "lat = 5012.3456,N\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CaptureLog(c.write), c.expected);
}

TEST(AppConfigLog, SwitchedOffWritesNothing)
{
    Config.LogEnabled = false;
    const std::string text = CaptureLog([] { Config.Log(u"file change detected\n"); });
    Config.LogEnabled = true;
    EXPECT_EQ(text, "");
}

} // namespace
