// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "platform/kernel.h"
#include "platform/kernel/registry_store.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Exercises the registry calls against a text store in a temporary folder. SetUp points
// XDG_CONFIG_HOME there, so what the API saves can be compared byte for byte with StoreText, and
// what WriteStore puts down can be read back through Open and the Query helpers. Handles come from
// Create or Open and are closed by the test. Two tests fork: one to drop root rights, one to kill
// a process in the middle of a save. The last test needs no fixture and drives the parser and
// formatter directly.
constexpr LPCWSTR KeyName = u"SOFTWARE\\Korvalo";

// After SetUp, folder and file are only path names; nothing exists behind them until a create call
// or WriteStore makes it. That lets the tests cover both a first run and a store prepared by hand.
class Registry : public testing::Test {
protected:
    void SetUp() override
    {
        // A config home that does not exist yet: the store creates it.
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        // These names must match the ones the store derives from XDG_CONFIG_HOME. Otherwise
        // WriteStore and StoreText would work on a different file than the API does.
        folder = root / "config" / "korvalo";
        file = folder / "registry.reg";
    }
    void TearDown() override
    {
        unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        // FailedSaveLeavesTheOldFile takes write permission off the folder, and without it the
        // entries inside could not be deleted. The error_code overload keeps this from throwing in
        // tests where the folder was never made.
        fs::permissions(folder, fs::perms::owner_all, ignored);
    }

    void WriteStore(const std::string& bytes)
    {
        fs::create_directories(folder);
        // Opening truncates, so a second call replaces the store instead of adding to it. The
        // unnamed stream is destroyed at the end of the statement, which flushes the bytes before
        // the next registry call reads them.
        std::ofstream(file, std::ios::binary) << bytes;
    }
    std::string StoreText() const
    {
        // A missing file gives an empty string, not an error, so a comparison with the expected
        // text fails cleanly.
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static HKEY Create()
    {
        HKEY key = nullptr;
        DWORD disposition = 0;
        // EXPECT is used because the ASSERT macros only work in functions that return void. After
        // a failure the caller still gets whatever is in key, which starts as null.
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, KeyName, 0, const_cast<LPWSTR>(u"nn"), 0, 0, nullptr,
                                  &key, &disposition),
                  ERROR_SUCCESS);
        return key;
    }
    static HKEY Open()
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, KeyName, 0, 0, &key), ERROR_SUCCESS);
        return key;
    }
    static LONG SetString(HKEY key, LPCWSTR name, LPCWSTR text)
    {
        // The size is in bytes and includes the terminator: "ab" is passed as (2 + 1) * 2 = 6.
        return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                              static_cast<DWORD>((lstrlenW(text) + 1) * 2));
    }
    static LONG SetDword(HKEY key, LPCWSTR name, DWORD number)
    {
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4);
    }
    static std::u16string QueryString(HKEY key, LPCWSTR name)
    {
        // Zero-filled so that the text is terminated even when the query fails and writes nothing.
        // Values longer than 299 characters do not fit this helper.
        WCHAR text[300] = {};
        DWORD size = sizeof text;
        DWORD type = 0;
        EXPECT_EQ(RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, REG_SZ);
        // The reported size must count the terminator: the 12 characters of "/dev/ttyUSB0" give 26
        // bytes, an empty string gives 2.
        EXPECT_EQ(size, (std::char_traits<char16_t>::length(text) + 1) * 2);
        return text;
    }
    static DWORD QueryDword(HKEY key, LPCWSTR name)
    {
        DWORD number = 0;
        DWORD size = 4;
        DWORD type = 0;
        EXPECT_EQ(RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(type, REG_DWORD);
        EXPECT_EQ(size, 4u);
        return number;
    }

    // Must stay declared before root: members are initialised in declaration order, and root takes
    // its value from temp.
    support::TempFolder temp{"korvalo-registry"};
    const fs::path root = temp.Path();
    fs::path folder;
    fs::path file;
};

// Exact file expected after SaveWritesTheExportTextAndLoadsItBack, and the starting point for the
// damaged input at the end. Numbers are eight hex digits, so 4800 is 000012c0. Each quote and
// backslash inside a string gains a backslash, so the stored path ends in \100\" with its two
// backslashes and its quote all escaped.
const std::string SavedText = "Windows Registry Editor Version 5.00\n"
                              "\n"
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvalo]\n"
                              "\"ComPort\"=\"/dev/ttyUSB0\"\n"
                              "\"BaudRate\"=dword:000012c0\n"
                              "\"SourceDir\"=\"/media/DCIM/\\\"\\\\100\\\\\\\"\"\n"
                              "\"DestinationDir\"=\"\"\n"
                              "\n";

// Runs the check as an ordinary user: file modes do not stop root.
template <typename Check>
void AsUnprivilegedUser(Check check)
{
    // Without root the check can run in place. With root it runs in a forked child, because giving
    // up the user id cannot be undone and the remaining tests still need the parent as it was.
    if (geteuid() != 0) {
        check();
        return;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group has to change first; once the user id is dropped, the process no longer has
        // the right to change its group. Exit code 2 tells this failure apart from a failed check,
        // which gives 1.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        check();
        // Failures recorded in the child stay in its own memory, so the exit code carries the
        // result to the parent. _exit skips destructors and exit handlers, so the child does not
        // clean up the fixture the parent is still using.
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child that died from a signal has no exit code, so a crash inside the check is caught
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace

TEST_F(Registry, NoFileOrNoKeyMeansNoKey)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, KeyName, 0, 0, &key), ERROR_FILE_NOT_FOUND);
    // The file appears behind the API's back after a failed open. The opens below must look at it
    // afresh and not rely on the earlier miss.
    WriteStore("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"A\"=\"b\"\n");
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, KeyName, 0, 0, &key), ERROR_FILE_NOT_FOUND);
    // SOFTWARE has no section of its own in the file; it exists only as the front part of a longer
    // path.
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE", 0, 0, &key), ERROR_SUCCESS) << "a parent exists";
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, SaveWritesTheExportTextAndLoadsItBack)
{
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, KeyName, 0, nullptr, 0, 0, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    struct stat st;
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // Creating the key is enough to make the folder, before any value is set, and only the owner
    // may enter it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const LPCWSTR source = u"/media/DCIM/\"\\100\\\"";
    EXPECT_EQ(SetString(key, u"ComPort", u"/dev/ttyUSB0"), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(key, u"BaudRate", 4800), ERROR_SUCCESS);
    EXPECT_EQ(SetString(key, u"SourceDir", source), ERROR_SUCCESS);
    EXPECT_EQ(SetString(key, u"DestinationDir", u""), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    EXPECT_EQ(StoreText(), SavedText);
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    key = Open();
    EXPECT_EQ(QueryString(key, u"ComPort"), u"/dev/ttyUSB0");
    EXPECT_EQ(QueryDword(key, u"baudrate"), 4800u) << "names ignore case";
    EXPECT_EQ(QueryString(key, u"SourceDir"), source);
    EXPECT_EQ(QueryString(key, u"DestinationDir"), u"");
    RegCloseKey(key);

    // The other spelling must find the same key. If case mattered here, a second section would be
    // created and the disposition would say so.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"software\\KORVALO", 0, nullptr, 0, 0, nullptr, &key,
                              &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(SetDword(key, u"BaudRate", 9600), ERROR_SUCCESS);
    RegCloseKey(key);
    // Compares offsets: the new line, with 9600 as 00002580, must start where the old BaudRate
    // line started. A value removed and appended again would be found further down.
    EXPECT_EQ(StoreText().find("\"BaudRate\"=dword:00002580\n"), SavedText.find("\"BaudRate\""))
        << "a value keeps its place when it changes";
}

TEST_F(Registry, ReaderTakesForeignLineEndsAndSkipsGarbage)
{
    // Broken lines are mixed with good ones, so the reader has to recover line by line. The
    // nine-digit BaudRate is dropped and the next one counts. The section with a leading minus
    // opens no key, so Lost belongs nowhere. The last section names the same key as the earlier
    // one in another case, and both feed one key.
    WriteStore("\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
               "\r\n"
               "\"Orphan\"=\"before any key\"\r\n"
               "[HKEY_CURRENT_USER\\Software\\Else]\r\n"
               "\"Keep\"=dword:00000001\r\n"
               "\r\n"
               "[hkey_local_machine\\software\\KORVALO]\r\n"
               "this is not a value\r\n"
               "\"ComPort\"=\"/dev/ttyACM0\"\r\n"
               "\"BaudRate\"=dword:123456789\r\n"
               "\"BaudRate\"=dword:00002580\r\n"
               "\"Broken\"=\"no end\r\n"
               "\"Bad\"=\"\xff\xfe\"\r\n"
               "\"Spare\"=hex(7):61,00,00,00,\\\r\n"
               "  00,00\r\n"
               "=\r\n"
               "[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Gone]\r\n"
               "\"Lost\"=\"x\"\r\n"
               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvalo]\r\n"
               "\"SourceDir\"=\"/home/\xc3\xa9t\xc3\xa9\"\r\n");
    HKEY key = Open();
    EXPECT_EQ(QueryString(key, u"ComPort"), u"/dev/ttyACM0");
    EXPECT_EQ(QueryDword(key, u"BaudRate"), 9600u);
    EXPECT_EQ(QueryString(key, u"SourceDir"), u"/home/\u00e9t\u00e9");
    DWORD size = 0;
    // Asking with null type and data only tests for existence. Keep does exist, but under another
    // key, so finding it here would mean that sections leak into each other.
    for (LPCWSTR missing : {u"Orphan", u"Broken", u"Bad", u"Lost", u"Keep"})
        EXPECT_EQ(RegQueryValueExW(key, missing, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND)
            << std::string(missing, missing + lstrlenW(missing));
    BYTE spare[8];
    DWORD type = 0;
    size = sizeof spare;
    ASSERT_EQ(RegQueryValueExW(key, u"Spare", nullptr, &type, spare, &size), ERROR_SUCCESS);
    // The type is the number in the parentheses of hex(7). The six bytes are the four on the first
    // line plus the two after the trailing backslash, which joins the next line on.
    EXPECT_EQ(type, 7u);
    EXPECT_EQ(size, 6u);

    // A save keeps what it did not change, in the file's own order.
    EXPECT_EQ(SetString(key, u"DestinationDir", u"/out"), ERROR_SUCCESS);
    RegCloseKey(key);
    // The save normalises the file: no byte order mark, plain line feeds, the split hex value on
    // one line, and the skipped lines gone. The two sections of the key are merged under the first
    // spelling, with the new value last.
    EXPECT_EQ(StoreText(), "Windows Registry Editor Version 5.00\n"
                           "\n"
                           "[HKEY_CURRENT_USER\\Software\\Else]\n"
                           "\"Keep\"=dword:00000001\n"
                           "\n"
                           "[hkey_local_machine\\software\\KORVALO]\n"
                           "\"ComPort\"=\"/dev/ttyACM0\"\n"
                           "\"BaudRate\"=dword:00002580\n"
                           "\"Spare\"=hex(7):61,00,00,00,00,00\n"
                           "\"SourceDir\"=\"/home/\xc3\xa9t\xc3\xa9\"\n"
                           "\"DestinationDir\"=\"/out\"\n"
                           "\n");
}

// Values the quoted form cannot hold exactly are kept as bytes, with their type and size.
TEST_F(Registry, ValuesKeepTypeAndSize)
{
    HKEY key = Create();
    const BYTE binary[] = {0x00, 0xff, 0x10};
    const char16_t twoLines[] = u"a\nb";
    const char16_t unterminated[] = {u'a', u'b'};
    const DWORD shortNumber = 7;
    // The size is in bytes. Lines cannot be quoted because its line feed would break the line, so
    // its four UTF-16 units are written low byte first: 61,00,0a,00,62,00,00,00. Short passes only
    // two bytes of a DWORD and must not be widened to four. An empty name is the key's default
    // value, written as @.
    struct Case {
        LPCWSTR name;
        DWORD type;
        const void* data;
        DWORD size;
        const char* line;
    } cases[] = {
        {u"Binary", REG_BINARY, binary, 3, "\"Binary\"=hex:00,ff,10\n"},
        {u"Lines", REG_SZ, twoLines, sizeof twoLines, "\"Lines\"=hex(1):61,00,0a,00,62,00,00,00\n"},
        {u"Short", REG_DWORD, &shortNumber, 2, "\"Short\"=hex(4):07,00\n"},
        {u"Empty", REG_NONE, nullptr, 0, "\"Empty\"=hex(0):\n"},
        {u"", REG_SZ, u"default", 16, "@=\"default\"\n"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(RegSetValueExW(key, c.name, 0, c.type, static_cast<const BYTE*>(c.data), c.size), ERROR_SUCCESS);
        EXPECT_NE(StoreText().find(c.line), std::string::npos) << c.line;
        BYTE back[32];
        // 99 is the type of none of the cases, so a query that leaves the type untouched is
        // noticed.
        DWORD type = 99;
        DWORD size = sizeof back;
        ASSERT_EQ(RegQueryValueExW(key, c.name, nullptr, &type, back, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        ASSERT_EQ(size, c.size);
        // The empty case has a null data pointer, which memcmp must not be given even for zero
        // bytes.
        EXPECT_TRUE(c.size == 0 || std::memcmp(back, c.data, c.size) == 0) << c.line;
    }

    // A string stored as raw bytes without its terminator still comes back terminated.
    ASSERT_EQ(RegSetValueExW(key, u"Raw", 0, REG_SZ, reinterpret_cast<const BYTE*>(unterminated), 4),
              ERROR_SUCCESS);
    WCHAR text[8];
    // Filled with a visible character so that the terminator found below must have been written by
    // the query.
    for (WCHAR& c : text)
        c = u'#';
    DWORD size = sizeof text;
    ASSERT_EQ(RegQueryValueExW(key, u"Raw", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    // Four bytes were stored; the query adds two for the missing terminator.
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(std::u16string(text), u"ab");

    // Only data has a hex form. A name always stands in quotes on one line, so a line break in it
    // is refused.
    EXPECT_EQ(RegSetValueExW(key, u"Bad\nName", 0, REG_SZ, reinterpret_cast<const BYTE*>(u""), 2),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(key);
}

// A hand-edited file cannot make a query overrun the caller's buffer.
TEST_F(Registry, TooSmallBufferGetsNothingAndTheSizeNeeded)
{
    WriteStore("Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvalo]\n"
               "\"ComPort\"=\"" + std::string(10000, 'A') + "\"\n\"BaudRate\"=\"9600\"\n");
    HKEY key = Open();
    // The query is told of 520 bytes; the 16 beyond them are a guard area that shows an overrun.
    BYTE buffer[520 + 16];
    std::memset(buffer, 0xCD, sizeof buffer);
    DWORD size = 520;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"ComPort", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
    // (10000 + 1) * 2 = 20002 bytes, terminator included.
    EXPECT_EQ(size, 20002u);
    EXPECT_EQ(type, REG_SZ);
    // Checks the whole buffer, not just the guard: a value that does not fit is not copied in part
    // either.
    for (BYTE b : buffer)
        ASSERT_EQ(b, 0xCD);

    // A caller expecting a DWORD offers four bytes, but the edited file holds the string "9600",
    // which needs (4 + 1) * 2 = 10.
    size = 4;
    EXPECT_EQ(RegQueryValueExW(key, u"BaudRate", nullptr, nullptr, buffer, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 10u);
    for (BYTE b : buffer)
        ASSERT_EQ(b, 0xCD);

    size = 0;
    // With a null buffer the call is a question about the size and succeeds, even though the size
    // passed in is zero.
    EXPECT_EQ(RegQueryValueExW(key, u"ComPort", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 20002u);
    size = 520;
    EXPECT_EQ(RegQueryValueExW(key, u"SourceDir", nullptr, nullptr, buffer, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

TEST_F(Registry, FailedSaveLeavesTheOldFile)
{
    HKEY key = Create();
    ASSERT_EQ(SetString(key, u"ComPort", u"/dev/ttyUSB0"), ERROR_SUCCESS);
    const std::string before = StoreText();
    // The file stays writable for its owner while the folder does not. A save that overwrote the
    // file in place would therefore succeed for an ordinary user and fail the test.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    // The parents are opened up so that the unprivileged child can reach the folder at all;
    // otherwise the calls would fail for the wrong reason.
    fs::permissions(root, fs::perms::all);
    fs::permissions(root / "config", fs::perms::all);

    AsUnprivilegedUser([&] {
        EXPECT_NE(SetString(key, u"ComPort", u"/dev/ttyACM0"), ERROR_SUCCESS);
        // A failed save must not leave the new value visible through the open key either.
        EXPECT_EQ(QueryString(key, u"ComPort"), u"/dev/ttyUSB0");
        HKEY created = nullptr;
        EXPECT_NE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\New", 0, nullptr, 0, 0, nullptr, &created,
                                  nullptr),
                  ERROR_SUCCESS);
    });
    EXPECT_EQ(StoreText(), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
    RegCloseKey(key);
}

TEST_F(Registry, FolderThatCannotBeCreatedIsReported)
{
    fs::create_directories(root / "config");
    // A plain file in the folder's place stops root as well, so this test needs no change of user.
    std::ofstream(folder) << "a file where the folder should be";
    HKEY key = nullptr;
    EXPECT_NE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, KeyName, 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
}

TEST_F(Registry, LeftoverTemporaryFileIsIgnored)
{
    HKEY key = Create();
    ASSERT_EQ(SetString(key, u"ComPort", u"/dev/ttyUSB0"), ERROR_SUCCESS);
    // Looks like an interrupted save: the store's name with a suffix, and text cut off in a key
    // line. Reads must go to registry.reg alone, and the next save must work beside the leftover.
    std::ofstream(folder / "registry.reg.a1B2c3") << "Windows Registry Editor Version 5.00\n\n[HKEY_LOC";
    HKEY again = Open();
    EXPECT_EQ(QueryString(again, u"ComPort"), u"/dev/ttyUSB0");
    EXPECT_EQ(SetDword(again, u"BaudRate", 4800), ERROR_SUCCESS);
    EXPECT_EQ(QueryDword(again, u"BaudRate"), 4800u);
    RegCloseKey(again);
    RegCloseKey(key);
}

// A process killed at any point of a save leaves one whole version of the file.
TEST_F(Registry, KilledDuringSaveLeavesAWholeFile)
{
    HKEY key = Create();
    // About 60 KB per value makes each save long enough for the kill to have a chance of landing
    // inside one.
    const std::u16string first(30000, u'a');
    const std::u16string second(30000, u'b');
    ASSERT_EQ(SetString(key, u"ComPort", first.c_str()), ERROR_SUCCESS);
    for (int round = 0; round < 8; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child saves without end, starting with the second value, and leaves this loop
            // only by being killed.
            for (int i = 0;; ++i)
                SetString(key, u"ComPort", (i % 2 ? first : second).c_str());
        }
        // The delay grows from 2 ms to 23 ms over the eight rounds, so the kill falls at different
        // points of a save.
        usleep(2000 + 3000 * round);
        kill(child, SIGKILL);
        // Collecting the child makes sure it has stopped writing before the file is examined.
        waitpid(child, nullptr, 0);

        // One unit longer than the text to hold the terminator, which pop_back removes before the
        // comparison. Either value is right, since nobody knows which save was the last to finish.
        std::u16string value(first.size() + 1, u'#');
        DWORD size = static_cast<DWORD>(value.size() * 2);
        ASSERT_EQ(RegQueryValueExW(key, u"ComPort", nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()), &size),
                  ERROR_SUCCESS);
        ASSERT_EQ(size, value.size() * 2);
        value.pop_back();
        EXPECT_TRUE(value == first || value == second) << "round " << round;
        const std::string text = StoreText();
        EXPECT_EQ(text.substr(0, 36), "Windows Registry Editor Version 5.00");
        // A whole file ends with the closing quote of the value, its line feed and a blank line; a
        // cut one would lack them.
        EXPECT_EQ(text.substr(text.size() - 3), "\"\n\n");
    }
    RegCloseKey(key);
}

// The reader is a pure function over bytes: arbitrary damage to a store never crashes it.
TEST(RegistryReader, SurvivesDamagedInput)
{
    // A fixed seed gives the same sequence on every run, so a failing round can be repeated.
    std::mt19937 random(20240531);
    // Adds what SavedText lacks: a continued hex value, a second key and a default value.
    const std::string valid = SavedText + "\"Spare\"=hex(7):61,00,\\\n  00,00\n[HKEY_LOCAL_MACHINE\\X]\n@=\"y\"\n";
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = valid;
        const int edits = 1 + static_cast<int>(random() % 8);
        for (int e = 0; e < edits; ++e) {
            // The position may equal the length, so bytes can also be added at the end. The + 1
            // also keeps the divisor from being zero once an edit has cut the text to nothing.
            const std::size_t at = random() % (bytes.size() + 1);
            switch (random() % 3) {
            case 0:
                bytes.insert(at, 1, static_cast<char>(random()));
                break;
            case 1:
                if (at < bytes.size())
                    bytes.erase(at, 1 + random() % 16);
                break;
            default:
                bytes.resize(at);
                break;
            }
        }
        const kernel::RegistryStore store = kernel::ParseRegistry(bytes.data(), bytes.size());
        const std::string again = kernel::FormatRegistry(store);
        const kernel::RegistryStore reread = kernel::ParseRegistry(again.data(), again.size());
        // Damaged input has no single right reading, so only the written form is compared: parsing
        // it and writing it again must give the same bytes.
        ASSERT_EQ(kernel::FormatRegistry(reread), again) << "what the writer writes, the reader reads back";
    }
}
