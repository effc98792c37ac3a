// The settings dialog over the program's own template, with real pseudo-terminals and files as the
// serial devices and a real folder tree behind the chooser.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ui/resource_ids.h"
#include "ui/folder_dialog.h"
#include "ui/settings_dialog.h"
#include "tests/dialogs/dialog_test_support.h"
#include "tests/support/pty.h"

using namespace dialogtest;

namespace {

using support::Pty;

void OfferPorts(const std::vector<std::string>& paths)
{
    std::string joined;
    for (const std::string& p : paths)
        joined += (joined.empty() ? "" : ":") + p;
    setenv("KORVALO_SERIAL_PORTS", joined.c_str(), 1);
}

// What the platform's device enumeration gives right now, in its order.
std::vector<std::u16string> EnumeratedDevices()
{
    std::vector<std::u16string> names;
    WIN32_FIND_DATAW device;
    HANDLE find = FindFirstFileExW(u"COM*", FindExInfoStandard, &device, FindExSearchLimitToDevices, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    do
        names.push_back(device.cFileName);
    while (FindNextFileW(find, &device));
    FindClose(find);
    return names;
}

HWND Item(HWND dialog, int id)
{
    return GetDlgItem(dialog, id);
}

int IndexOf(const std::vector<std::u16string>& lines, const std::u16string& text)
{
    auto at = std::find(lines.begin(), lines.end(), text);
    return at == lines.end() ? -1 : static_cast<int>(at - lines.begin());
}

using SettingsDialogTest = DialogTest;

TEST_F(SettingsDialogTest, FirstRunOffersTheDevicesWithNoneSelectedAndTheDefaultSpeed)
{
    Pty first;
    Pty second;
    TempFolder folder;
    // A stable name as udev makes it is offered; a path the settings cannot hold is not.
    const std::string stable =
        folder.MakeFile("by-id/usb-u-blox_AG_-_www.u-blox.com_u-blox_7_-_GPS_GNSS_Receiver-if00").string();
    const std::string tooLong = folder.MakeFile("long/" + std::string(200, 'x') + "/" + std::string(100, 'y')).string();
    ASSERT_GT(tooLong.size(), 259u);
    OfferPorts({first.SlavePath(), stable, tooLong, second.SlavePath()});
    LogCapture log;

    std::vector<std::u16string> ports, speeds, keys;
    int portSelection = 0, speedSelection = 0;
    std::u16string source = u"?", destination = u"?";
    INT_PTR result = RunDialog(IDD_SETTINGS, SettingsDialogProc, IDM_DLG_CANCEL, [&](HWND dialog) {
        ports = usertest::ListLines(Item(dialog, IDC_COM_PORT));
        portSelection = usertest::Selection(Item(dialog, IDC_COM_PORT));
        speeds = usertest::ListLines(Item(dialog, IDC_BAUD_RATE));
        speedSelection = usertest::Selection(Item(dialog, IDC_BAUD_RATE));
        source = usertest::ControlText(Item(dialog, IDC_SOURCE_DIR));
        destination = usertest::ControlText(Item(dialog, IDC_DEST_DIR));
        keys = usertest::SoftKeys(dialog);
        usertest::ChooseMenuCommand(dialog, IDM_DLG_CANCEL);
    });

    EXPECT_EQ(result, 0);
    EXPECT_EQ(ports, EnumeratedDevices());
    int firstAt = IndexOf(ports, Wide(first.SlavePath()));
    int secondAt = IndexOf(ports, Wide(second.SlavePath()));
    EXPECT_GE(firstAt, 0);
    EXPECT_GT(secondAt, firstAt);
    EXPECT_GT(IndexOf(ports, Wide(stable)), firstAt);
    EXPECT_EQ(IndexOf(ports, Wide(tooLong)), -1);
    EXPECT_EQ(portSelection, -1);
    EXPECT_EQ(speeds,
              (std::vector<std::u16string>{u"2400", u"4800", u"9600", u"19200", u"38400", u"57600", u"115200"}));
    EXPECT_EQ(speedSelection, 1);
    EXPECT_EQ(source, u"");
    EXPECT_EQ(destination, u"");
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"OK", u"Cancel"}));

    std::string text = log.Text();
    EXPECT_EQ(text.find("init dialog\n"), 0u) << text;
    EXPECT_NE(text.find("com port : " + first.SlavePath() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("com port : " + second.SlavePath() + "\n"), std::string::npos) << text;
}

// Folders that name the same text, letter case aside, are refused with the box and the dialog stays
// open for a correction; a trailing "/" makes another folder. The correction's OK is posted, so only
// a dialog that stayed open can take it.
TEST_F(SettingsDialogTest, EqualFoldersAreRefusedAndTheDialogStaysOpen)
{
    struct Case {
        std::u16string source;
        std::u16string destination;
        bool refused;
    };
    const Case cases[] = {
        {u"", u"", true},
        {u"/tmp/Photos/", u"/TMP/photos/", true},
        {u"/tmp/photos", u"/tmp/photos/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.source) + " | " + Narrow(c.destination));
        Config.SourceDir[0] = 0;
        Config.DestinationDir[0] = 0;
        std::vector<usertest::ShownMessageBox> boxes;
        usertest::SetMessageBoxHook([&](const usertest::ShownMessageBox& box) {
            boxes.push_back(box);
            return IDOK;
        });
        std::u16string storedAfterOk = u"?";
        INT_PTR result = RunDialog(IDD_SETTINGS, SettingsDialogProc, IDM_DLG_CANCEL, [&](HWND dialog) {
            usertest::TypeText(Item(dialog, IDC_SOURCE_DIR), c.source.c_str());
            usertest::TypeText(Item(dialog, IDC_DEST_DIR), c.destination.c_str());
            usertest::ChooseMenuCommand(dialog, IDM_DLG_OK);
            storedAfterOk = Config.DestinationDir;
            if (c.refused) {
                usertest::TypeText(Item(dialog, IDC_DEST_DIR), u"/tmp/elsewhere/");
                PostMessageW(dialog, WM_COMMAND, IDM_DLG_OK, 0);
            }
        });
        usertest::SetMessageBoxHook({});

        EXPECT_EQ(result, 0);
        if (c.refused) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, u"source dir & destination dir can't be the same");
            EXPECT_EQ(boxes[0].caption, u"ERROR");
            EXPECT_EQ(boxes[0].type & MB_ICONERROR, MB_ICONERROR);
            EXPECT_EQ(boxes[0].owner, nullptr);
            EXPECT_EQ(storedAfterOk, u"");
            EXPECT_EQ(std::u16string(Config.DestinationDir), u"/tmp/elsewhere/");
        } else {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(std::u16string(Config.DestinationDir), c.destination);
        }
        EXPECT_EQ(std::u16string(Config.SourceDir), c.source);
    }
}

// The stored speed picks its entry; a speed that is none of the offered ones is shown as it is, as
// an entry of its own, and survives OK.
TEST_F(SettingsDialogTest, StoredSpeedIsShownOrKept)
{
    struct Case {
        DWORD stored;
        int selection;
        std::size_t entries;
    };
    for (const Case c : {Case{2400, 0, 7}, Case{9600, 2, 7}, Case{38400, 4, 7}, Case{115200, 6, 7},
                         Case{14400, 7, 8}}) {
        SCOPED_TRACE(c.stored);
        Config.BaudRate = c.stored;
        int selection = -2;
        std::vector<std::u16string> speeds;
        RunDialog(IDD_SETTINGS, SettingsDialogProc, IDM_DLG_CANCEL, [&](HWND dialog) {
            selection = usertest::Selection(Item(dialog, IDC_BAUD_RATE));
            speeds = usertest::ListLines(Item(dialog, IDC_BAUD_RATE));
            usertest::TypeText(Item(dialog, IDC_SOURCE_DIR), u"/tmp/in/");
            usertest::TypeText(Item(dialog, IDC_DEST_DIR), u"/tmp/out/");
            usertest::ChooseMenuCommand(dialog, IDM_DLG_OK);
        });
        EXPECT_EQ(selection, c.selection);
        ASSERT_EQ(speeds.size(), c.entries);
        EXPECT_EQ(speeds[static_cast<std::size_t>(c.selection)], Wide(std::to_string(c.stored)));
        EXPECT_EQ(Config.BaudRate, c.stored);
    }
}

// Only the exact device name selects its entry; with no entry selected OK keeps the stored port.
TEST_F(SettingsDialogTest, StoredPortIsSelectedOnlyWhenItMatchesExactly)
{
    TempFolder folder;
    const std::string device = folder.MakeFile("COM1").string();
    OfferPorts({device});
    std::string lower = device;
    lower.replace(lower.size() - 4, 4, "com1");
    struct Case {
        std::string stored;
        bool selected;
    };
    for (const Case& c : {Case{device, true}, Case{lower, false}}) {
        SCOPED_TRACE(c.stored);
        StringCchCopyW(Config.ComPort, 20, Wide(c.stored).c_str());
        int selection = -2;
        std::vector<std::u16string> ports;
        RunDialog(IDD_SETTINGS, SettingsDialogProc, IDM_DLG_CANCEL, [&](HWND dialog) {
            ports = usertest::ListLines(Item(dialog, IDC_COM_PORT));
            selection = usertest::Selection(Item(dialog, IDC_COM_PORT));
            usertest::TypeText(Item(dialog, IDC_SOURCE_DIR), u"/tmp/in/");
            usertest::TypeText(Item(dialog, IDC_DEST_DIR), u"/tmp/out/");
            usertest::ChooseMenuCommand(dialog, IDM_DLG_OK);
        });
        EXPECT_EQ(selection, c.selected ? IndexOf(ports, Wide(device)) : -1);
        EXPECT_GE(IndexOf(ports, Wide(device)), 0);
        EXPECT_EQ(std::u16string(Config.ComPort), Wide(c.stored));
    }
}

TEST_F(SettingsDialogTest, OkStoresTheChosenEntriesAndTheTextsAsTyped)
{
    Pty first;
    Pty second;
    OfferPorts({first.SlavePath(), second.SlavePath()});
    std::u16string chosen;
    INT_PTR result = RunDialog(IDD_SETTINGS, SettingsDialogProc, IDM_DLG_CANCEL, [&](HWND dialog) {
        HWND ports = Item(dialog, IDC_COM_PORT);
        usertest::ChooseEntry(ports, IndexOf(usertest::ListLines(ports), Wide(second.SlavePath())));
        chosen = usertest::ControlText(ports);
        usertest::ChooseEntry(Item(dialog, IDC_BAUD_RATE), 2);
        usertest::TypeText(Item(dialog, IDC_SOURCE_DIR), u"/tmp/Camera");
        usertest::TypeText(Item(dialog, IDC_DEST_DIR), u"/tmp/相片/");
        usertest::ChooseMenuCommand(dialog, IDM_DLG_OK);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(chosen, Wide(second.SlavePath()));
    EXPECT_EQ(std::u16string(Config.ComPort), Wide(second.SlavePath()));
    EXPECT_EQ(Config.BaudRate, 9600u);
    EXPECT_EQ(std::u16string(Config.SourceDir), u"/tmp/Camera");
    EXPECT_EQ(std::u16string(Config.DestinationDir), u"/tmp/相片/");
}

// Browsing fills the edit from the chooser's OK only; Cancel afterwards stores nothing at all.
TEST_F(SettingsDialogTest, CancelAfterBrowsingKeepsTheSettings)
{
    Pty port;
    OfferPorts({port.SlavePath()});
    StringCchCopyW(Config.ComPort, 20, u"/dev/ttyUSB0");
    Config.BaudRate = 2400;
    StringCchCopyW(Config.SourceDir, MAX_PATH, u"/tmp/in/");
    StringCchCopyW(Config.DestinationDir, MAX_PATH, u"/tmp/out/");
    int nested = 0;
    std::u16string sourceAfterBrowse, destinationAfterBrowse;
    INT_PTR result = RunDialog(
        IDD_SETTINGS, SettingsDialogProc, IDM_DLG_CANCEL,
        [&](HWND dialog) {
            usertest::ClickDlgButton(dialog, IDC_BROWSE_SOURCE);
            usertest::ClickDlgButton(dialog, IDC_BROWSE_DEST);
            sourceAfterBrowse = usertest::ControlText(Item(dialog, IDC_SOURCE_DIR));
            destinationAfterBrowse = usertest::ControlText(Item(dialog, IDC_DEST_DIR));
            usertest::ChooseEntry(Item(dialog, IDC_COM_PORT), 0);
            usertest::ChooseEntry(Item(dialog, IDC_BAUD_RATE), 2);
            usertest::ChooseMenuCommand(dialog, IDM_DLG_CANCEL);
        },
        [&](HWND chooser) {
            HWND tree = GetDlgItem(chooser, IDC_FOLDER_TREE);
            ASSERT_NE(tree, nullptr);
            auto root = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
            usertest::ClickTreeItem(tree, root);
            // The first chooser gives its folder, the second is cancelled.
            usertest::ChooseMenuCommand(chooser, ++nested == 1 ? IDM_DLG_OK : IDM_DLG_CANCEL);
        });

    EXPECT_EQ(result, 0);
    EXPECT_EQ(nested, 2);
    EXPECT_EQ(sourceAfterBrowse, u"/");
    EXPECT_EQ(destinationAfterBrowse, u"/tmp/out/");
    EXPECT_EQ(std::u16string(Config.ComPort), u"/dev/ttyUSB0");
    EXPECT_EQ(Config.BaudRate, 2400u);
    EXPECT_EQ(std::u16string(Config.SourceDir), u"/tmp/in/");
    EXPECT_EQ(std::u16string(Config.DestinationDir), u"/tmp/out/");
}

}  // namespace
