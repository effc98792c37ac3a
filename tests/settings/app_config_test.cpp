// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "settings/app_config.h"
#include "settings/window_place.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "report/log.h"

namespace fs = std::filesystem;

namespace {

using support::Wide;

// Each test gets its own settings folder and starts from the construction defaults.
class AppConfigTest : public testing::Test {
protected:
    // Config is one object shared by the whole test process, so values set in one test are still
    // there in the next. The port, speed and both folders are reset here; the photo choice, the
    // sidecar flag and the gap are not, so a test that changes those puts them back itself.
    void SetUp() override
    {
        // The variable must point into the temporary folder before the first Load or Save, and the
        // 1 replaces a value already set, so the tests do not touch the settings of the user who
        // runs them.
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        EXPECT_TRUE(Config.SetComPort(u""));
        Config.SetBaudRate(4800);
        EXPECT_TRUE(Config.SetSourceDir(u""));
        EXPECT_TRUE(Config.SetDestinationDir(u""));
    }
    void TearDown() override
    {
        // TearDown runs even when an ASSERT ends a test early, so the log does not go on writing
        // to a stream that test had opened.
        diagnostic::SetLogStream(stderr);
    }
    fs::path Store() const { return home / "korvalo" / "registry.reg"; }
    void WriteStore(const std::string& text) const
    {
        fs::create_directories(Store().parent_path());
        // The stream is a temporary, closed at the end of the statement, so the whole text is on
        // disk before the caller's Load.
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
    // Members are built in the order they are declared, so temp has to stand above home, which
    // takes its path from it.
    const fs::path home = temp.Path();
};

TEST_F(AppConfigTest, FirstRunFindsNoKeyAndKeepsDefaults)
{
    // Load returns 0 when it finds no key and 1 when it has read one; the tests below rely on that
    // difference.
    EXPECT_EQ(Config.Load(), 0);
    EXPECT_EQ(std::u16string(Config.GetComPort()), u"");
    EXPECT_EQ(Config.GetBaudRate(), 4800u);
    EXPECT_EQ(std::u16string(Config.GetSourceDir()), u"");
    EXPECT_EQ(std::u16string(Config.GetDestinationDir()), u"");
    EXPECT_EQ(Config.GetPhotoFiles(), PhotoFiles::JpegAndRaw);
    EXPECT_TRUE(Config.GetSidecarKeepsExtension());
}

TEST_F(AppConfigTest, SaveWritesTheStoreAndLoadGivesTheValuesBack)
{
    EXPECT_TRUE(Config.SetComPort(u"/dev/ttyUSB0"));
    Config.SetBaudRate(9600);
    EXPECT_TRUE(Config.SetSourceDir(Wide("/home/ana/Pictures/相機/").c_str()));
    EXPECT_TRUE(Config.SetDestinationDir(u"/home/ana/Tagged \"gps\"\\"));
    Config.SetPhotoFiles(PhotoFiles::Jpeg);
    Config.SetSidecarKeepsExtension(false);
    EXPECT_TRUE(Config.SetMaxGapSeconds(120));
    // Zero and one second above the limit are both refused, and a refusal must leave the 120 set
    // before: it shows in the file as 0x78, which is 7 * 16 + 8.
    EXPECT_FALSE(Config.SetMaxGapSeconds(0));
    EXPECT_FALSE(Config.SetMaxGapSeconds(AppConfig::MaxGapLimitSeconds + 1));
    EXPECT_FALSE(Config.Save().Failed());

    // The whole text is compared, so a new setting, another order or another spelling of a number
    // breaks this test. Numbers are eight hex digits: 9600 is 0x2580. Jpeg without raw files is
    // stored as RawPhotos 0, and the folder's non-ASCII characters as UTF-8.
    EXPECT_EQ(ReadStore(), "Windows Registry Editor Version 5.00\n"
                           "\n"
                           "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvalo]\n"
                           "\"ComPort\"=\"/dev/ttyUSB0\"\n"
                           "\"BaudRate\"=dword:00002580\n"
                           "\"SourceDir\"=\"/home/ana/Pictures/相機/\"\n"
                           "\"DestinationDir\"=\"/home/ana/Tagged \\\"gps\\\"\\\\\"\n"
                           "\"RawPhotos\"=dword:00000000\n"
                           "\"SidecarKeepsExtension\"=dword:00000000\n"
                           "\"MaxGap\"=dword:00000078\n"
                           "\n");

    // Every setting gets a value other than the saved one, so the checks after Load can pass only
    // if the values came from the file.
    EXPECT_TRUE(Config.SetComPort(u""));
    Config.SetBaudRate(4800);
    EXPECT_TRUE(Config.SetSourceDir(u""));
    EXPECT_TRUE(Config.SetDestinationDir(u""));
    Config.SetPhotoFiles(PhotoFiles::JpegAndRaw);
    Config.SetSidecarKeepsExtension(true);
    EXPECT_TRUE(Config.SetMaxGapSeconds(60));
    EXPECT_EQ(Config.Load(), 1);
    EXPECT_EQ(std::u16string(Config.GetComPort()), u"/dev/ttyUSB0");
    EXPECT_EQ(Config.GetBaudRate(), 9600u);
    EXPECT_EQ(std::u16string(Config.GetSourceDir()), Wide("/home/ana/Pictures/相機/"));
    EXPECT_EQ(std::u16string(Config.GetDestinationDir()), u"/home/ana/Tagged \"gps\"\\");
    EXPECT_EQ(Config.GetPhotoFiles(), PhotoFiles::Jpeg);
    EXPECT_FALSE(Config.GetSidecarKeepsExtension());
    EXPECT_EQ(Config.GetMaxGapSeconds(), 120u);
    // SetUp does not reset these three, and FirstRunFindsNoKeyAndKeepsDefaults expects the first
    // two at their defaults whatever the order of the tests.
    Config.SetPhotoFiles(PhotoFiles::JpegAndRaw);
    Config.SetSidecarKeepsExtension(true);
    EXPECT_TRUE(Config.SetMaxGapSeconds(60));
}

TEST_F(AppConfigTest, StoredTypesAndSizesAreThoseOfTheRecord)
{
    Config.SetBaudRate(12345); // not one of the three speeds: kept as it is
    EXPECT_FALSE(Config.Save().Failed());
    Config.SetBaudRate(0);
    ASSERT_EQ(Config.Load(), 1);
    EXPECT_EQ(Config.GetBaudRate(), 12345u);

    // The key is read through the registry calls and not through Config, because the getters
    // cannot show the type and byte count under which a value is stored.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Korvalo", 0, 0, &key), ERROR_SUCCESS);
    // Room for 260 characters of two bytes each, the terminator included.
    BYTE data[520];
    DWORD type = 0;
    DWORD size = sizeof data;
    ASSERT_EQ(RegQueryValueExW(key, u"ComPort", nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 2u); // the terminator alone
    // The query overwrites size with the length of what it found. Without this reset the next call
    // would be told that the buffer has 2 bytes, too few for the 4 of a DWORD.
    size = sizeof data;
    ASSERT_EQ(RegQueryValueExW(key, u"BaudRate", nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(size, 4u);
    RegCloseKey(key);
}

TEST_F(AppConfigTest, HostileStoreNeverOverrunsAField)
{
    EXPECT_TRUE(Config.SetComPort(u"/dev/ttyACM0"));
    Config.SetBaudRate(4800);
    EXPECT_TRUE(Config.SetSourceDir(u"/photos"));
    // The store mixes a byte order mark, CRLF line ends, a line that is no entry, texts too long
    // for their fields, a string where a number belongs and a number that is not hex. Each bad
    // value is dropped by itself: the port, speed and source set above stay, while the good
    // destination in the same key is still loaded.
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
    // The prefix /dev/serial/by-id/ has 18 characters, so the port is 18 + 241 = 259 long, and the
    // source 1 + 258 = 259. With the terminator both fill 260 places exactly. The destination is 1
    // + 259 = 260 long and would need 261.
    WriteStore("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvalo]\n"
               "\"ComPort\"=\"/dev/serial/by-id/" + std::string(241, 'c') + "\"\n"
               "\"SourceDir\"=\"/" + std::string(258, 's') + "\"\n"
               "\"DestinationDir\"=\"/" + std::string(259, 'd') + "\"\n");
    EXPECT_TRUE(Config.SetDestinationDir(u"/kept"));
    EXPECT_EQ(Config.Load(), 1);
    EXPECT_EQ(lstrlenW(Config.GetComPort()), 259);
    EXPECT_EQ(lstrlenW(Config.GetSourceDir()), 259);
    EXPECT_EQ(std::u16string(Config.GetDestinationDir()), u"/kept"); // 260 characters do not fit
}

// A setting longer than the record holds is refused whole and the one before stays; the longest
// that fits is taken.
TEST_F(AppConfigTest, SettersRefuseWhatTheRecordCannotHold)
{
    using Setter = bool (AppConfig::*)(LPCWSTR);
    using Getter = LPCWSTR (AppConfig::*)() const;
    // The three text settings share the same setter and getter signatures, so pointers to members
    // let one loop check them all, each against its own capacity.
    const struct {
        const char* name;
        Setter set;
        Getter get;
        std::size_t capacity;
    } settings[] = {
        {"ComPort", &AppConfig::SetComPort, &AppConfig::GetComPort, AppConfig::PortCapacity},
        {"SourceDir", &AppConfig::SetSourceDir, &AppConfig::GetSourceDir, AppConfig::FolderCapacity},
        {"DestinationDir", &AppConfig::SetDestinationDir, &AppConfig::GetDestinationDir, AppConfig::FolderCapacity},
    };
    for (const auto& setting : settings) {
        SCOPED_TRACE(setting.name);
        // The capacity counts the terminator, so the longest text is one character shorter, and
        // adding a single y makes it too long.
        const std::u16string longest(setting.capacity - 1, u'x');
        // The inner parentheses are needed: a call binds tighter than .* and would otherwise be
        // applied to setting.set alone.
        EXPECT_TRUE((Config.*setting.set)(u"/before"));
        EXPECT_FALSE((Config.*setting.set)((longest + u"y").c_str()));
        EXPECT_EQ(std::u16string((Config.*setting.get)()), u"/before");
        EXPECT_TRUE((Config.*setting.set)(longest.c_str()));
        EXPECT_EQ(std::u16string((Config.*setting.get)()), longest);
    }
}

TEST_F(AppConfigTest, SaveIntoAStoreThatCannotBeCreatedFailsAndLogs)
{
    // A plain file stands where the settings folder's parent should be, so no folder can be made
    // below it. Unlike a missing permission, this stops root as well.
    const fs::path blocker = home / "not-a-folder";
    std::ofstream(blocker) << "x";
    setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
    FILE* log = std::tmpfile();
    diagnostic::SetLogStream(log);
    const Reason failure = Config.Save();
    EXPECT_TRUE(failure.Failed());
    EXPECT_EQ(std::u16string(failure.Category()), u"settings not saved");
    EXPECT_NE(failure.Detail()[0], 0) << "the system's text for the error";
    // The same stream was written and is now read, which C allows only after a flush or a
    // repositioning; the rewind also takes the reading back to the first byte.
    std::fflush(log);
    std::rewind(log);
    // The array starts as zeros and one byte less than its size is read, so the text is terminated
    // however much was logged.
    char text[128] = {};
    std::fread(text, 1, sizeof text - 1, log);
    std::fclose(log);
    diagnostic::SetLogStream(stderr);
    // The comparison is exact, so a second log line from the same failed save would fail the test
    // too.
    EXPECT_STREQ(text, "open registry key for save failed\n");
}

} // namespace

namespace {

// Used both ways: tests append values to it to build a store, and compare it with the start of a
// saved file to see that the save wrote UTF-8 with LF.
const std::string Header = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvalo]\n";

// Writes the byte order mark FF FE and then each unit with its low byte first, whatever the byte
// order of the machine: W, 0x0057, becomes 57 00. A surrogate pair passes through as two units.
std::string Utf16Le(const std::u16string& text)
{
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// Follows a link to its target, and gives an empty string when the file cannot be opened, so a
// missing file shows up as a failed comparison.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Standard error of the process while it lives, for the store's word about a kept file.
class StderrCapture {
public:
    // Descriptor 2 itself is redirected, so output that bypasses stdio is caught as well. The
    // flush comes first, so that text still buffered goes to the old place and not into the
    // capture; saved_ holds a duplicate for the way back.
    StderrCapture() : file_(std::tmpfile()), saved_(dup(STDERR_FILENO))
    {
        std::fflush(stderr);
        dup2(fileno(file_), STDERR_FILENO);
    }
    ~StderrCapture()
    {
        Restore();
        std::fclose(file_);
    }
    std::string Text()
    {
        // Ends the capture before reading: what is written to standard error after this call goes
        // to the real one and is not part of the text.
        Restore();
        std::rewind(file_);
        std::string text;
        for (int c; (c = std::fgetc(file_)) != EOF;)
            text.push_back(static_cast<char>(c));
        return text;
    }

private:
    // Called by both Text and the destructor; saved_ set to -1 marks the work as done, so the
    // second call neither flushes nor closes a descriptor that may by then belong to something
    // else. The flush has to come before dup2, or buffered text would miss the file.
    void Restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        saved_ = -1;
    }
    FILE* file_;
    int saved_;
};

} // namespace

// Hostile and foreign settings files: each is read, or it is kept whole as registry.reg.bad before
// the first save replaces it, and the values that cannot be used fall back to their defaults.
TEST_F(AppConfigTest, HostileOrForeignFilesAreReadOrKeptAndNothingIsLost)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& file)> make;
        int loaded;
        const char* port;
        DWORD speed;
        const char* source;
        // True when the first save must move the file aside as registry.reg.bad and say so on
        // standard error.
        bool kept;
        std::string survives = ""; // a line the saved file still holds
    };
    const std::string good = Header + "\"ComPort\"=\"/dev/ttyUSB0\"\n\"BaudRate\"=dword:00002580\n"
                                      "\"SourceDir\"=\"/photos\"\n\"DestinationDir\"=\"/tagged\"\n";
    const auto writeText = [](const std::string& text) {
        // The text is captured by value, because the strings passed in below are temporaries, long
        // gone when the loop calls make.
        return [text](const fs::path& file) { std::ofstream(file, std::ios::binary) << text; };
    };
    // /dev/zero has no end, and opening a fifo without a writer blocks, so a Load that simply read
    // the file would hang on the first two cases. A result of 1 means that the key was read, not
    // that every value was usable: with wrong types the source is taken while port and speed stay
    // at their defaults. Of a key given twice, the later port wins and the first block's speed and
    // source remain.
    const Case cases[] = {
        {"link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }, 0, "", 4800, "",
         true},
        {"fifo", [](const fs::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, 0, "", 4800, "", true},
        {"50 MB", writeText(good + std::string(50 << 20, ';')), 0, "", 4800, "", true},
        {"not an export", writeText("ComPort=/dev/ttyUSB0\n"), 0, "", 4800, "", true},
        {"registry editor's UTF-16LE with CRLF",
         writeText(Utf16Le(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvalo]\r\n"
                           u"\"ComPort\"=\"/dev/ttyUSB0\"\r\n\"BaudRate\"=dword:00002580\r\n"
                           u"\"SourceDir\"=\"/photos\"\r\n\"DestinationDir\"=\"/tagged\"\r\n\r\n")),
         1, "/dev/ttyUSB0", 9600, "/photos", false},
        {"UTF-16LE cut in half a unit", writeText(Utf16Le(u"Windows Registry Editor Version 5.00\r\n") + "x"), 0, "",
         4800, "", true},
        {"invalid UTF-8 folder",
         writeText(Header + "\"ComPort\"=\"/dev/ttyUSB0\"\n\"SourceDir\"=\"/ph\xF6tos\"\n\"DestinationDir\"=\"/tagged\"\n"),
         1, "/dev/ttyUSB0", 4800, "", true},
        {"wrong types", writeText(Header + "\"ComPort\"=dword:00000001\n\"BaudRate\"=\"9600\"\n\"SourceDir\"=\"/photos\"\n"),
         1, "", 4800, "/photos", true},
        {"a key given twice", writeText(good + "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvalo]\n\"ComPort\"=\"/dev/ttyACM0\"\n"),
         1, "/dev/ttyACM0", 9600, "/photos", true},
        {"a clean file", writeText(good), 1, "/dev/ttyUSB0", 9600, "/photos", false},
        {"a folder too long for its field",
         writeText(Header + "\"ComPort\"=\"/dev/ttyUSB0\"\n\"SourceDir\"=\"/" + std::string(300, 'p') + "\"\n"), 1,
         "/dev/ttyUSB0", 4800, "", false, "\"SourceDir\"=\"/" + std::string(300, 'p') + "\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the .bad file of the case before, which would otherwise be taken for this one's.
        fs::remove_all(Store().parent_path());
        fs::create_directories(Store().parent_path());
        c.make(Store());
        struct stat before;
        // lstat looks at the link itself, where stat would report on /dev/zero. It also stops the
        // test if make produced nothing, as an ASSERT inside a lambda leaves only the lambda.
        ASSERT_EQ(lstat(Store().c_str(), &before), 0);
        // Only a regular file is read here, since reading the endless link or the fifo would hang
        // the test itself.
        const std::string original = S_ISREG(before.st_mode) ? ReadBytes(Store()) : "";

        // Config still holds the values of the case before, so the defaults are set again for Load
        // to fall back on.
        EXPECT_TRUE(Config.SetComPort(u""));
        Config.SetBaudRate(4800);
        EXPECT_TRUE(Config.SetSourceDir(u""));
        EXPECT_TRUE(Config.SetDestinationDir(u""));
        EXPECT_EQ(Config.Load(), c.loaded);
        EXPECT_EQ(std::u16string(Config.GetComPort()), Wide(c.port));
        EXPECT_EQ(Config.GetBaudRate(), c.speed);
        EXPECT_EQ(std::u16string(Config.GetSourceDir()), Wide(c.source));
        // A change, so that the save writes the file: one that holds what the record holds stays as it is.
        Config.SetBaudRate(c.speed == 9600 ? 4800 : 9600);

        // Opened just before the save and ended by Text just after it, so words holds what this
        // one Save said and nothing from Load.
        StderrCapture said;
        EXPECT_FALSE(Config.Save().Failed());
        const std::string words = said.Text();
        const fs::path bad = Store().string() + ".bad";
        struct stat now;
        ASSERT_EQ(lstat(Store().c_str(), &now), 0);
        // The link and the fifo must have made way for a regular file; a save that wrote through
        // the link would leave it standing and fail here.
        EXPECT_TRUE(S_ISREG(now.st_mode));
        EXPECT_EQ(ReadBytes(Store()).substr(0, Header.size()), Header) << "written as UTF-8 with LF";
        // The folder too long for its field is not set aside as a bad file, so its line must be
        // carried over into the new one although the record could not hold it.
        EXPECT_NE(ReadBytes(Store()).find(c.survives), std::string::npos);
        if (!c.kept) {
            // symlink_status does not follow links, so a .bad that is a link with no target would
            // be noticed too.
            EXPECT_FALSE(fs::exists(fs::symlink_status(bad)));
            EXPECT_EQ(words, "");
            continue;
        }
        struct stat kept;
        ASSERT_EQ(lstat(bad.c_str(), &kept), 0);
        // The kept entry has the kind of the original: a link is still a link and a fifo still a
        // fifo, not a copy of what could be read from them.
        EXPECT_EQ(kept.st_mode & S_IFMT, before.st_mode & S_IFMT);
        if (S_ISREG(before.st_mode)) {
            // Compared as a bool, because EXPECT_EQ would print both texts on a failure, and in
            // one case each is over 50 MB.
            EXPECT_TRUE(ReadBytes(bad) == original) << "the kept file is not the user's file";
        }
        EXPECT_NE(words.find("kept as " + bad.string() + "\n"), std::string::npos) << words;

        // One generation: the next save finds a good file and leaves the kept one alone.
        ASSERT_FALSE(Config.Save().Failed());
        struct stat again;
        ASSERT_EQ(lstat(bad.c_str(), &again), 0);
        EXPECT_EQ(again.st_ino, kept.st_ino);
    }
}

// Settings that did not change leave the file as it is, even in another program's format; a change
// writes it anew in ours.
TEST_F(AppConfigTest, SaveWritesTheFileOnlyWhenASettingChanged)
{
    fs::create_directories(Store().parent_path());
    // All seven settings are given, with RawPhotos 1 for JpegAndRaw and 0x3c for a gap of 60, so
    // after Load the file and the record agree and a save has nothing to add.
    const std::string foreign =
        Utf16Le(u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvalo]\r\n"
                u"\"ComPort\"=\"/dev/ttyUSB0\"\r\n\"BaudRate\"=dword:00002580\r\n"
                u"\"SourceDir\"=\"/photos\"\r\n\"DestinationDir\"=\"/tagged\"\r\n"
                u"\"RawPhotos\"=dword:00000001\r\n\"SidecarKeepsExtension\"=dword:00000001\r\n"
                u"\"MaxGap\"=dword:0000003c\r\n\r\n");
    std::ofstream(Store(), std::ios::binary) << foreign;
    struct stat before;
    ASSERT_EQ(lstat(Store().c_str(), &before), 0);
    ASSERT_EQ(Config.Load(), 1);
    for (int save = 0; save < 2; ++save)
        ASSERT_FALSE(Config.Save().Failed());
    struct stat after;
    ASSERT_EQ(lstat(Store().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten with nothing changed";
    EXPECT_EQ(ReadBytes(Store()), foreign);

    ASSERT_TRUE(Config.SetDestinationDir(u"/elsewhere"));
    ASSERT_FALSE(Config.Save().Failed());
    // The file began with FF FE before, so finding Header at the start shows that it was converted
    // whole. The source, which was not changed, must come through the conversion as well.
    const std::string written = ReadBytes(Store());
    EXPECT_EQ(written.substr(0, Header.size()), Header);
    EXPECT_NE(written.find("\"DestinationDir\"=\"/elsewhere\"\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\"SourceDir\"=\"/photos\"\n"), std::string::npos) << written;
}

// A window closed where it was opened leaves the store as it is; one moved rewrites it.
TEST_F(AppConfigTest, TheWindowsPlaceIsWrittenOnlyWhenItMoved)
{
    // The negative left also checks that the sign survives being stored.
    const WindowPlace place{-300, 40, 1100, 700, false};
    ASSERT_TRUE(SaveWindowPlace(place));
    struct stat before;
    ASSERT_EQ(lstat(Store().c_str(), &before), 0);
    ASSERT_TRUE(SaveWindowPlace(place));
    struct stat after;
    ASSERT_EQ(lstat(Store().c_str(), &after), 0);
    // Each rewrite is a new file renamed over the old, which would also leave a newer change time.
    EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten with the window where it was";
    // A write into the same file would keep the inode number but move the change time, so both are
    // compared, down to the nanosecond.
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    WindowPlace read{};
    ASSERT_TRUE(LoadWindowPlace(&read, 200));
    EXPECT_EQ(read.left, -300);
    EXPECT_EQ(read.width, 1100);
    ASSERT_TRUE(SaveWindowPlace(WindowPlace{10, 40, 1100, 700, true}));
    ASSERT_TRUE(LoadWindowPlace(&read, 200));
    EXPECT_EQ(read.left, 10) << "a moved window's place not written";
    EXPECT_TRUE(read.maximized);
}

// A store kept under a dotfile manager's link is written through it: the link stays, the target
// keeps its mode, and the temporary file goes beside the target, not the link.
TEST_F(AppConfigTest, LinkedStoreIsWrittenThroughToItsTarget)
{
    const fs::path dotfiles = home / "dotfiles";
    fs::create_directories(dotfiles);
    fs::create_directories(Store().parent_path());
    std::ofstream(dotfiles / "korvalo.reg") << Header << "\"ComPort\"=\"/dev/ttyUSB0\"\n";
    // The mode is set outright, so that the 0644 expected after the save does not depend on the
    // umask of whoever runs the test.
    fs::permissions(dotfiles / "korvalo.reg", fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
    // The link is relative and resolves from the folder it stands in, so the save has to join it
    // to that folder and not to the working directory.
    fs::create_symlink("../dotfiles/korvalo.reg", Store());

    ASSERT_EQ(Config.Load(), 1);
    EXPECT_EQ(std::u16string(Config.GetComPort()), u"/dev/ttyUSB0");
    Config.SetBaudRate(9600);
    ASSERT_FALSE(Config.Save().Failed());

    EXPECT_TRUE(fs::is_symlink(Store()));
    EXPECT_EQ(fs::read_symlink(Store()), "../dotfiles/korvalo.reg");
    EXPECT_NE(ReadBytes(dotfiles / "korvalo.reg").find("\"BaudRate\"=dword:00002580\n"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat((dotfiles / "korvalo.reg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // One entry in each folder, the target here and the link there: no temporary file is left
    // behind and no .bad was made.
    EXPECT_EQ(std::distance(fs::directory_iterator(dotfiles), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(Store().parent_path()), fs::directory_iterator()), 1);
}

// A folder the user cannot write: the save fails with the reason, the file stays as it was.
TEST_F(AppConfigTest, SaveIntoAReadOnlyFolderFailsAndKeepsTheFile)
{
    WriteStore(Header + "\"ComPort\"=\"/dev/ttyUSB0\"\n");
    const std::string before = ReadStore();
    // Without write permission on the folder no file can be created in it or renamed into it; read
    // and execute stay, so that Load can still reach the store.
    fs::permissions(Store().parent_path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                               fs::perms::group_exec | fs::perms::others_read |
                                               fs::perms::others_exec);
    // The child may run as another user, who has to pass through this folder to reach the store.
    fs::permissions(home, fs::perms::all);
    fs::permissions(Store(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Giving up root cannot be undone, so it is done in a child and the test process keeps its
    // rights.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // File modes do not stop root: the check runs as an ordinary user.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        // A failed EXPECT in the child would not reach the parent, so each check has its own bit
        // in the exit code: 4 for Load, 8 for Save, 16 for the message. An exit code of 24 is 8 +
        // 16, and 2 means that root could not be given up.
        int failed = 0;
        failed |= Config.Load() == 1 ? 0 : 4;
        const Reason failure = Config.Save();
        failed |= failure.Failed() ? 0 : 8;
        WCHAR text[SaveFailureCapacity];
        SaveFailureText(failure, text, SaveFailureCapacity);
        failed |= std::u16string(text) == u"settings not saved to " + Wide(Store().c_str()) + u": permission denied" ? 0
                                                                                                                 : 16;
        // _exit leaves without running destructors, so the child does not clean up the folder its
        // parent still uses, nor go on with the remaining tests.
        _exit(failed);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The exit code has a meaning only after a normal exit, so a child ended by a signal stops the
    // test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Write permission comes back so that the contents of the folder can be deleted after the
    // test.
    fs::permissions(Store().parent_path(), fs::perms::owner_all);
    EXPECT_EQ(ReadStore(), before);
}
