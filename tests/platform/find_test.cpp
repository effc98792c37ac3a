// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "platform/testing.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"

namespace fs = std::filesystem;

namespace {

// Returns the names in the order the search gives them, so callers can compare order as well as
// content. It also checks how the search ends, with a different error for no match than for no
// more matches.
std::vector<std::u16string> Ports()
{
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(u"COM*", FindExInfoStandard, &data, FindExSearchLimitToDevices, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) {
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
        return names;
    }
    // The first call has already filled data, so the name is stored before the next one is asked
    // for.
    do
        names.push_back(data.cFileName);
    while (FindNextFileW(find, &data));
    // Read before FindClose, which may set an error of its own.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(find));
    return names;
}

using support::Wide;

// The device folders and the environment variable belong to the whole process, so TearDown resets
// both even after a failed assertion; otherwise the next test would list this one's ports.
class Enumeration : public testing::Test {
protected:
    void TearDown() override
    {
        usertest::SetSerialDeviceFolders(nullptr, nullptr);
        unsetenv("KORVALO_SERIAL_PORTS");
    }
    void Touch(const fs::path& p) { std::ofstream(p) << "x"; }
    support::TempFolder temp{"korvalo-find"};
    // Members are initialised in the order they are declared, so temp has to stand before root.
    const fs::path root = temp.Path();
};

} // namespace

// A made-up sysfs: only ttys with a parent device are ports, ttyS only when the UART is real (a
// plain file is not), in family order and then by number.
TEST_F(Enumeration, DevicesPresentInDeviceOrder)
{
    const fs::path sys = root / "sys";
    const fs::path cwd = fs::current_path();
    // The device folder is given as "d", relative to the working directory, so the expected names
    // do not depend on where the temporary folder lies.
    fs::current_path(root);
    fs::create_directories("d");
    // Some names fail although they have both a device link and a node: tty0 and console belong to
    // no port family, and ttyUSBx has no number.
    for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyAMA0", "rfcomm1", "tty0", "ttyUSBx",
                             "ttyACM7", "console", "ttyUSB3"}) {
        fs::create_directories(sys / name);
        // rfcomm1 and ttyACM7 get no parent device. The first is expected all the same, so its
        // family is exempt from that rule, while ttyACM7 is left out.
        if (std::string(name) != "rfcomm1" && std::string(name) != "ttyACM7")
            fs::create_directory_symlink(root, sys / name / "device");
        // ttyUSB3 is known to the made-up sysfs but has no node in "d", so neither it nor its
        // by-id link may be listed.
        if (std::string(name) != "ttyUSB3")
            Touch(fs::path("d") / name);
    }
    // udev's stable names come first, in name order; a link whose device is gone is not offered.
    fs::create_directories("d/serial/by-id");
    const std::string uBlox = "usb-u-blox_AG_-_www.u-blox.com_u-blox_7_-_GPS_GNSS_Receiver-if00";
    // A relative target counts from the link's own folder: "../../ttyUSB2" in d/serial/by-id is
    // d/ttyUSB2.
    fs::create_symlink("../../ttyUSB2", fs::path("d/serial/by-id") / uBlox);
    fs::create_symlink("../../ttyACM0", "d/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0");
    fs::create_symlink("../../ttyUSB3", "d/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    usertest::SetSerialDeviceFolders(sys.c_str(), "d");
    // Byte order puts "usb-P" before "usb-u". The devices behind the links are listed again under
    // their plain names, and ttyUSB2 comes before ttyUSB10 because numbers are compared, not text.
    EXPECT_EQ(Ports(), (std::vector<std::u16string>{
                           u"d/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0",
                           Wide("d/serial/by-id/" + uBlox), u"d/ttyUSB2", u"d/ttyUSB10", u"d/ttyACM0", u"d/ttyAMA0",
                           u"d/rfcomm1"}));
    // The working directory is the process's, so later tests would inherit the change.
    fs::current_path(cwd);
}

TEST_F(Enumeration, ExtraPortsFollowInTheirOrderWithoutDuplicatesOrLongNames)
{
    // The sysfs folder does not exist, so the ports found come from the variable alone.
    usertest::SetSerialDeviceFolders((root / "none").c_str(), "/dev");
    unsetenv("KORVALO_SERIAL_PORTS");
    EXPECT_TRUE(Ports().empty()) << "no match is ERROR_FILE_NOT_FOUND";

    // The slave's path exists as long as the master is open, so the master is closed after the
    // listing.
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string pty = ptsname(master);
    // A path of 259 characters fits the settings record; one of 260 does not.
    const std::string base = root.string() + "/";
    // Two parts, because one name may not be that long. With a base of 20 characters it is 20 +
    // 200 + 1 + 38 = 259. The base must stay under 58 characters, or the unsigned subtraction
    // leaves nothing or wraps.
    const std::string fits = base + std::string(200, 'f') + "/" + std::string(258 - base.size() - 200, 'g');
    const std::string tooLong = fits + "h";
    ASSERT_EQ(fits.size(), 259u);
    // Both paths are created, so the longer one can be missing from the list for its length alone.
    fs::create_directories(fits);
    fs::create_directories(tooLong);
    // Also holds an empty entry, a missing device and two repeats. Of the eight entries three
    // remain, each at the place where it first appeared.
    const std::string variable =
        "/dev/null::" + pty + ":/dev/korvalo-missing:" + tooLong + ":" + fits + ":/dev/null:" + pty;
    setenv("KORVALO_SERIAL_PORTS", variable.c_str(), 1);
    EXPECT_EQ(Ports(), (std::vector<std::u16string>{u"/dev/null", Wide(pty), Wide(fits)}));
    close(master);
}

TEST_F(Enumeration, FolderEntriesWithTheirKinds)
{
    fs::create_directories(root / "DCIM" / "100");
    fs::create_directory(root / ".hidden");
    fs::create_directory(root / "\xc3\xa9t\xc3\xa9");
    Touch(root / "IMG_0001.JPG");
    fs::create_directory_symlink(root / "DCIM", root / "link-to-folder");
    fs::create_symlink(root / "missing", root / "dangling");

    // A folder is read in no fixed order, so the entries go into a map; emplace fails if a name is
    // reported twice.
    std::map<std::u16string, DWORD> seen;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(Wide(root.string() + "/*").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    do
        EXPECT_TRUE(seen.emplace(data.cFileName, data.dwFileAttributes).second);
    while (FindNextFileW(find, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    // The end is lasting: asking again fails again. Likewise a second FindClose has to be refused.
    EXPECT_FALSE(FindNextFileW(find, &data));
    EXPECT_TRUE(FindClose(find));
    EXPECT_FALSE(FindClose(find));

    // Links are judged by what they lead to: the one to DCIM is a folder, while the dangling one
    // is still listed, as a plain file.
    EXPECT_EQ(seen, (std::map<std::u16string, DWORD>{
                        {u".", FILE_ATTRIBUTE_DIRECTORY},
                        {u"..", FILE_ATTRIBUTE_DIRECTORY},
                        {u"DCIM", FILE_ATTRIBUTE_DIRECTORY},
                        {u".hidden", FILE_ATTRIBUTE_DIRECTORY},
                        {u"\u00e9t\u00e9", FILE_ATTRIBUTE_DIRECTORY},
                        {u"link-to-folder", FILE_ATTRIBUTE_DIRECTORY},
                        {u"IMG_0001.JPG", FILE_ATTRIBUTE_NORMAL},
                        {u"dangling", FILE_ATTRIBUTE_NORMAL},
                    }));
}

TEST_F(Enumeration, RootAndMissingFolders)
{
    WIN32_FIND_DATAW data;
    // The folder part is the bare "/", which must not be reduced to an empty path when the pattern
    // is cut off.
    HANDLE find = FindFirstFileW(u"/*", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    bool sawTmp = false;
    do
        sawTmp = sawTmp || std::u16string(data.cFileName) == u"tmp";
    while (FindNextFileW(find, &data));
    FindClose(find);
    EXPECT_TRUE(sawTmp);

    EXPECT_EQ(FindFirstFileW(Wide(root.string() + "/missing/*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}
