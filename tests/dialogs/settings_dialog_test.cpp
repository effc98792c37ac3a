// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialog over the program's own template, with real pseudo-terminals and files as the
// serial devices and a real folder tree behind the chooser.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ui/resource_ids.h"
#include "ui/folder_dialog.h"
#include "ui/settings_dialog.h"
#include "tests/dialogs/dialog_test_support.h"
#include "tests/support/pty.h"
#include "tests/test_locale.h"

using namespace dialogtest;

namespace {

using support::Pty;

// Joins the paths with colons, so that "/dev/pts/3" and "/tmp/a" give "/dev/pts/3:/tmp/a"; a path
// must not hold a colon itself. Call it before the dialog opens, as the list is read while the
// dialog is up. The fixture's TearDown unsets the variable.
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
    // No device at all is an ordinary answer here and gives an empty list.
    if (find == INVALID_HANDLE_VALUE)
        return names;
    // The first name came with FindFirstFileExW, so it is stored before the next one is asked for.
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

// The index is the one the list controls use, and -1 for a missing text is also what Selection
// gives when nothing is selected, so the two can be compared directly.
int IndexOf(const std::vector<std::u16string>& lines, const std::u16string& text)
{
    auto at = std::find(lines.begin(), lines.end(), text);
    return at == lines.end() ? -1 : static_cast<int>(at - lines.begin());
}

using SettingsDialogTest = DialogTest;

// Opens the dialog on the fixture's defaults, copies out all it shows, cancels, and checks the
// copies once the dialog is gone.
TEST_F(SettingsDialogTest, FirstRunOffersTheDevicesWithNoneSelectedAndTheDefaultSpeed)
{
    Pty first;
    Pty second;
    TempFolder folder;
    // A stable name as udev makes it is offered; a path the settings cannot hold is not.
    const std::string stable =
        folder.MakeFile("by-id/usb-u-blox_AG_-_www.u-blox.com_u-blox_7_-_GPS_GNSS_Receiver-if00").string();
    // Two long names, as a single one of 300 characters would exceed what file systems commonly
    // allow for one name.
    const std::string tooLong = folder.MakeFile("long/" + std::string(200, 'x') + "/" + std::string(100, 'y')).string();
    // The temporary folder's own length varies, so the path is checked to be past the limit the
    // test is about.
    ASSERT_GT(tooLong.size(), 259u);
    OfferPorts({first.SlavePath(), stable, tooLong, second.SlavePath()});
    LogCapture log;

    std::vector<std::u16string> ports, speeds, keys;
    // The starting values differ from the expected ones (-1, 1 and empty texts), so a hook that
    // did not run cannot pass.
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
    // Machines differ in the devices they have, so the whole list is compared with the platform's
    // own enumeration. The checks below then look only at the order of the offered ones.
    EXPECT_EQ(ports, EnumeratedDevices());
    int firstAt = IndexOf(ports, Wide(first.SlavePath()));
    int secondAt = IndexOf(ports, Wide(second.SlavePath()));
    EXPECT_GE(firstAt, 0);
    // Greater than firstAt, which is at least 0, also says that the second device was found.
    EXPECT_GT(secondAt, firstAt);
    EXPECT_GT(IndexOf(ports, Wide(stable)), firstAt);
    EXPECT_EQ(IndexOf(ports, Wide(tooLong)), -1);
    // Devices are on offer, yet none is picked for the user.
    EXPECT_EQ(portSelection, -1);
    EXPECT_EQ(speeds,
              (std::vector<std::u16string>{u"2400", u"4800", u"9600", u"19200", u"38400", u"57600", u"115200"}));
    // Entry 1 is 4800, the speed set in the fixture's SetUp.
    EXPECT_EQ(speedSelection, 1);
    EXPECT_EQ(source, u"");
    EXPECT_EQ(destination, u"");
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"OK", u"Cancel"}));

    std::string text = log.Text();
    // Position 0: this is the first line logged after the capture began.
    EXPECT_EQ(text.find("init dialog\n"), 0u) << text;
    EXPECT_NE(text.find("com port : " + first.SlavePath() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("com port : " + second.SlavePath() + "\n"), std::string::npos) << text;
}

// A folder tree for the folder checks: two folders, a file, a link to the first folder and a folder
// nobody may write, in a root that everyone may enter; the two folders and the settings folder take
// files from anyone.
class FolderTree {
public:
    // Built with the rights of whoever runs the test, before any switch to another user. The modes
    // are set with fs::permissions after the folders exist, so the process's umask does not reduce
    // them.
    FolderTree()
    {
        // Another user has to pass through this root to reach the folders below it.
        fs::permissions(tree_.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
        for (const char* name : {"in", "out", "ro", "config"})
            tree_.MakeFolder(name);
        for (const char* open : {"in", "out", "config"})
            fs::permissions(tree_.Path() / open, fs::perms::all);
        tree_.MakeFile("file");
        // A second name for "in": the texts differ while the folder is the same.
        fs::create_directory_symlink(tree_.Path() / "in", tree_.Path() / "link-to-in");
        // Anyone can read and enter "ro" but the write bit is missing for all, its owner included,
        // so an ordinary user is refused as well.
        fs::permissions(tree_.Path() / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                                  fs::perms::group_exec | fs::perms::others_read |
                                                  fs::perms::others_exec);
    }
    // Only builds the name. Nothing is created, so tests also use it for folders that must not
    // exist yet.
    std::u16string Path(const std::string& name) const { return Wide(tree_.File(name)); }
    std::string Root() const { return tree_.Path().string(); }
    // A settings folder that whoever runs the dialog may write.
    std::string Config() const { return tree_.File("config"); }

private:
    TempFolder tree_;
};

// File modes do not stop root: while it lives, this process runs as nobody, as far as the file
// system's checks go (the saved user id brings root back).
class AsNobody {
public:
    // Does nothing for an ordinary user, whom file modes stop anyway.
    AsNobody() : wasRoot_(geteuid() == 0)
    {
        if (wasRoot_) {
            // The real and effective ids become 65534 while the saved id stays 0, and that saved
            // id is what permits the way back. The group ids are not touched, so a folder meant to
            // refuse writing must refuse its group too.
            EXPECT_EQ(setresuid(65534, 65534, 0), 0);
        }
    }
    ~AsNobody()
    {
        if (wasRoot_) {
            // A process may set its ids to its saved id, here 0, so this succeeds although the
            // effective user is no longer root.
            EXPECT_EQ(setresuid(0, 0, 0), 0);
        }
    }
    // A copy would run the destructor a second time and bring root back while the first object
    // still lives.
    AsNobody(const AsNobody&) = delete;
    AsNobody& operator=(const AsNobody&) = delete;

private:
    // Remembered from the start, because the effective id no longer tells once it has been
    // switched.
    bool wasRoot_;
};

// At OK both folders must exist, the destination must take files and the two must be different
// folders; each refusal has its box and the dialog stays open, so a corrected OK (posted, which
// only a dialog still open can take) stores the correction.
TEST_F(SettingsDialogTest, FolderChecksAtOkRefuseWhatCannotBeUsedAndTheDialogStaysOpen)
{
    const FolderTree tree;
    // OK also writes the settings file. Running as nobody, the dialog could not be counted on to
    // write the fixture's own folder, and a failed save would add a box of its own to those
    // counted here.
    setenv("XDG_CONFIG_HOME", tree.Config().c_str(), 1);
    const std::u16string in = tree.Path("in");
    const std::u16string out = tree.Path("out");
    struct Case {
        std::u16string source;
        std::u16string destination;
        std::u16string box;  // empty when OK is taken
        bool nullOwner;
    };
    // One row for each way to be refused, then one that is taken. The last two refusals show that
    // folders are compared as folders and not as texts: "in" against "in/", and the link against
    // its target. The accepted row has a closing slash on its source, which must be stored as
    // typed. Only the box for equal folders has no owner window.
    const Case cases[] = {
        {u"", out, u"source dir is not set", false},
        {in, u"", u"destination dir is not set", false},
        {tree.Path("missing"), out, u"source dir " + tree.Path("missing") + u" can't be used: no such file or folder",
         false},
        {tree.Path("file"), out, u"source dir " + tree.Path("file") + u" can't be used: not a folder", false},
        {in, tree.Path("file"), u"destination dir " + tree.Path("file") + u" can't be used: not a folder", false},
        {in, tree.Path("ro"), u"destination dir " + tree.Path("ro") + u" can't be used: permission denied", false},
        {in, in + u"/", u"source dir & destination dir can't be the same", true},
        {tree.Path("link-to-in") + u"/", in, u"source dir & destination dir can't be the same", true},
        {in + u"/", out, u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.source) + " | " + Narrow(c.destination));
        // Config is shared by the rounds; emptied here, it shows whether the first OK stored
        // anything.
        EXPECT_TRUE(Config.SetSourceDir(u""));
        EXPECT_TRUE(Config.SetDestinationDir(u""));
        // Recording starts anew for each case, so the counts below belong to this case alone.
        // Boxes are answered with IDOK.
        usertest::RecordMessageBoxes(IDOK);
        std::u16string storedAfterOk = u"?";
        // Lives until the end of this round. The tree is declared outside the loop, so it is built
        // and later removed with the original rights.
        AsNobody nobody;
        RunDialog(IDD_SETTINGS, SettingsDialogProc, IDM_DLG_CANCEL, [&](HWND dialog) {
            usertest::TypeText(Item(dialog, IDC_SOURCE_DIR), c.source.c_str());
            usertest::TypeText(Item(dialog, IDC_DEST_DIR), c.destination.c_str());
            usertest::ChooseMenuCommand(dialog, IDM_DLG_OK);
            // Read between the two attempts, since the correction below overwrites it.
            storedAfterOk = Config.GetSourceDir();
            usertest::TypeText(Item(dialog, IDC_SOURCE_DIR), in.c_str());
            usertest::TypeText(Item(dialog, IDC_DEST_DIR), out.c_str());
            // Posted ahead of the cancel the helper posts, so a dialog still open takes the
            // correction first and then ends. If the first OK was taken, the dialog has ended and
            // this does nothing, which is why the accepted row still finds its own folders stored.
            PostMessageW(dialog, WM_COMMAND, IDM_DLG_OK, 0);
        });
        std::string seen;
        // Collects the texts for the failure messages; GetMessageBoxSeen gives false past the last
        // box.
        usertest::ShownMessageBox box{};
        for (int i = 0; usertest::GetMessageBoxSeen(i, &box); ++i)
            seen += Narrow(box.text) + "\n";
        if (c.box.empty()) {
            // For the accepted row: no box, and the first OK stored both folders as they were
            // typed.
            EXPECT_EQ(usertest::MessageBoxesSeen(), 0) << seen;
            EXPECT_EQ(storedAfterOk, c.source);
            EXPECT_EQ(std::u16string(Config.GetDestinationDir()), c.destination);
            continue;
        }
        ASSERT_EQ(usertest::MessageBoxesSeen(), 1) << seen;
        ASSERT_TRUE(usertest::GetMessageBoxSeen(0, &box));
        EXPECT_EQ(box.text, c.box);
        EXPECT_EQ(box.caption, u"ERROR");
        EXPECT_EQ(box.type & MB_ICONERROR, MB_ICONERROR);
        EXPECT_EQ(box.owner == nullptr, c.nullOwner);
        EXPECT_EQ(storedAfterOk, u"") << "a refused OK stored its folders";
        // The correction can only have been stored by a dialog that was still there to take the
        // posted OK.
        EXPECT_EQ(std::u16string(Config.GetSourceDir()), in) << "the dialog did not stay open";
        EXPECT_EQ(std::u16string(Config.GetDestinationDir()), out);
    }
}

// A leading "~/" is the home folder; what is stored is the folder itself.
TEST_F(SettingsDialogTest, TildeIsTheHomeFolder)
{
    const FolderTree tree;
    const char* savedHome = std::getenv("HOME");
    // Copied, because the pointer from getenv may no longer hold the old value once HOME is set.
    const std::string home = savedHome != nullptr ? savedHome : "";
    setenv("HOME", tree.Root().c_str(), 1);
    RunDialog(IDD_SETTINGS, SettingsDialogProc, IDM_DLG_CANCEL, [&](HWND dialog) {
        // With HOME at the tree's root, "~/in" must be stored as the root followed by "/in". The
        // closing slash of "~/out/" is kept.
        usertest::TypeText(Item(dialog, IDC_SOURCE_DIR), u"~/in");
        usertest::TypeText(Item(dialog, IDC_DEST_DIR), u"~/out/");
        usertest::ChooseMenuCommand(dialog, IDM_DLG_OK);
    });
    // Put back before the checks, as HOME belongs to the whole process and later tests see it too.
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(std::u16string(Config.GetSourceDir()), tree.Path("in"));
    EXPECT_EQ(std::u16string(Config.GetDestinationDir()), tree.Path("out") + u"/");
}

// A destination that does not exist is offered to be made, with the folders above it; No leaves
// the dialog open and makes nothing.
TEST_F(SettingsDialogTest, MissingDestinationIsMadeWhenTheUserAgrees)
{
    // Presses OK twice on the same texts: the first question is answered No, the second Yes.
    const FolderTree tree;
    // Neither "new" nor "tagged" exists, so agreeing has to make two levels.
    const std::u16string wanted = tree.Path("new/tagged");
    std::vector<usertest::ShownMessageBox> boxes;
    // The hook refers to this variable, so changing it while the dialog is up changes the next
    // answer.
    int answer = IDNO;
    usertest::SetMessageBoxHook([&](const usertest::ShownMessageBox& box) {
        boxes.push_back(box);
        return answer;
    });
    // Starts true, so that a hook that did not get as far as the check fails the test.
    bool madeAfterNo = true;
    RunDialog(IDD_SETTINGS, SettingsDialogProc, IDM_DLG_CANCEL, [&](HWND dialog) {
        usertest::TypeText(Item(dialog, IDC_SOURCE_DIR), tree.Path("in").c_str());
        usertest::TypeText(Item(dialog, IDC_DEST_DIR), wanted.c_str());
        usertest::ChooseMenuCommand(dialog, IDM_DLG_OK);
        // Looks at the disk between the two answers; afterwards the folder is there in any case.
        madeAfterNo = fs::exists(Narrow(wanted));
        answer = IDYES;
        // Only a dialog that stayed open after No can take this OK, and it asks the question
        // again, hence two boxes.
        PostMessageW(dialog, WM_COMMAND, IDM_DLG_OK, 0);
    });
    EXPECT_FALSE(madeAfterNo);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, u"destination dir " + wanted + u" does not exist. create it?");
    // The low four bits of the type hold the choice of buttons; an icon flag does not disturb the
    // comparison.
    EXPECT_EQ(boxes[0].type & 0x0Fu, MB_YESNO);
    EXPECT_TRUE(fs::is_directory(Narrow(wanted)));
    EXPECT_EQ(std::u16string(Config.GetDestinationDir()), wanted);
}

// OK writes the settings at once; when that fails the box names the file and the reason, and the
// dialog still takes the settings, which the exit tries to write again.
TEST_F(SettingsDialogTest, OkWritesTheSettingsAndShowsAFailedSave)
{
    // The first round saves normally. The second has the save blocked by a plain file that takes
    // the name of the settings folder.
    const FolderTree tree;
    TempFolder config;
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    for (bool blocked : {false, true}) {
        SCOPED_TRACE(blocked);
        // The first round leaves a folder of that name behind, which would prevent the second from
        // putting a file there.
        fs::remove_all(config.Path() / "korvalo");
        // A file in the folder's place fails for root as well, which a folder without write
        // permission would not.
        if (blocked)
            config.MakeFile("korvalo", "a file where the folder should be");
        usertest::RecordMessageBoxes(IDOK);
        INT_PTR result = RunDialog(IDD_SETTINGS, SettingsDialogProc, IDM_DLG_CANCEL, [&](HWND dialog) {
            usertest::TypeText(Item(dialog, IDC_SOURCE_DIR), tree.Path("in").c_str());
            usertest::TypeText(Item(dialog, IDC_DEST_DIR), tree.Path("out").c_str());
            usertest::ChooseEntry(Item(dialog, IDC_BAUD_RATE), 2);
            usertest::ChooseMenuCommand(dialog, IDM_DLG_OK);
        });
        // The result is 0 in both rounds, so it does not reveal a failed save; the message box
        // does.
        EXPECT_EQ(result, 0);
        // Checked in both rounds: the new values are in Config even when the file could not be
        // written.
        EXPECT_EQ(std::u16string(Config.GetSourceDir()), tree.Path("in"));
        EXPECT_EQ(Config.GetBaudRate(), 9600u);
        usertest::ShownMessageBox box{};
        if (!blocked) {
            EXPECT_EQ(usertest::MessageBoxesSeen(), 0);
            // Read as plain text, so the check rests on the file itself and not on the program's
            // own loading.
            std::ifstream stored(config.Path() / "korvalo" / "registry.reg");
            std::stringstream text;
            text << stored.rdbuf();
            EXPECT_NE(text.str().find("\"DestinationDir\"=\"" + Narrow(tree.Path("out")) + "\"\n"), std::string::npos)
                << text.str();
            // The checks below are for the failed save.
            continue;
        }
        ASSERT_EQ(usertest::MessageBoxesSeen(), 1);
        ASSERT_TRUE(usertest::GetMessageBoxSeen(0, &box));
        EXPECT_EQ(box.text, u"settings not saved to " + Wide((config.Path() / "korvalo" / "registry.reg").string()) +
                                u": not a folder");
        EXPECT_EQ(box.caption, u"ERROR");
    }
}

// The stored speed picks its entry; a speed that is none of the offered ones is shown as it is, as
// an entry of its own, and survives OK.
TEST_F(SettingsDialogTest, StoredSpeedIsShownOrKept)
{
    // Each row gives the stored speed, the index it is shown at and the number of entries then in
    // the list.
    struct Case {
        DWORD stored;
        int selection;
        std::size_t entries;
    };
    // OK refuses empty or missing folders, so tests about other settings type two real ones as
    // well.
    const FolderTree tree;
    // Speeds on offer leave the list at 7 entries: 9600 is entry 2. 14400 is not among them, so it
    // is added after the seven as entry 7, which makes 8.
    for (const Case c : {Case{2400, 0, 7}, Case{9600, 2, 7}, Case{38400, 4, 7}, Case{115200, 6, 7},
                         Case{14400, 7, 8}}) {
        SCOPED_TRACE(c.stored);
        Config.SetBaudRate(c.stored);
        // -2 is neither an index nor the -1 of an empty selection, so it marks a hook that did not
        // run.
        int selection = -2;
        std::vector<std::u16string> speeds;
        RunDialog(IDD_SETTINGS, SettingsDialogProc, IDM_DLG_CANCEL, [&](HWND dialog) {
            selection = usertest::Selection(Item(dialog, IDC_BAUD_RATE));
            speeds = usertest::ListLines(Item(dialog, IDC_BAUD_RATE));
            usertest::TypeText(Item(dialog, IDC_SOURCE_DIR), tree.Path("in").c_str());
            usertest::TypeText(Item(dialog, IDC_DEST_DIR), tree.Path("out").c_str());
            usertest::ChooseMenuCommand(dialog, IDM_DLG_OK);
        });
        EXPECT_EQ(selection, c.selection);
        // An ASSERT, because the next line uses the selection as an index into this list.
        ASSERT_EQ(speeds.size(), c.entries);
        EXPECT_EQ(speeds[static_cast<std::size_t>(c.selection)], Wide(std::to_string(c.stored)));
        // OK was pressed without touching the speed box, so 14400 has to come back unchanged too.
        EXPECT_EQ(Config.GetBaudRate(), c.stored);
    }
}

// Only the exact device name selects its entry; with no entry selected OK keeps the stored port.
TEST_F(SettingsDialogTest, StoredPortIsSelectedOnlyWhenItMatchesExactly)
{
    // Stores the device's name once exactly and once in other letter case, and presses OK without
    // touching the port box.
    TempFolder folder;
    const FolderTree tree;
    const std::string device = folder.MakeFile("COM1").string();
    OfferPorts({device});
    std::string lower = device;
    // Only the last four characters change: a path ending in "/COM1" ends in "/com1" afterwards,
    // and the folder part stays the same.
    lower.replace(lower.size() - 4, 4, "com1");
    struct Case {
        std::string stored;
        bool selected;
    };
    for (const Case& c : {Case{device, true}, Case{lower, false}}) {
        SCOPED_TRACE(c.stored);
        // Set again for each case, as the dialog starts from the port stored in Config.
        EXPECT_TRUE(Config.SetComPort(Wide(c.stored).c_str()));
        int selection = -2;
        std::vector<std::u16string> ports;
        RunDialog(IDD_SETTINGS, SettingsDialogProc, IDM_DLG_CANCEL, [&](HWND dialog) {
            ports = usertest::ListLines(Item(dialog, IDC_COM_PORT));
            selection = usertest::Selection(Item(dialog, IDC_COM_PORT));
            usertest::TypeText(Item(dialog, IDC_SOURCE_DIR), tree.Path("in").c_str());
            usertest::TypeText(Item(dialog, IDC_DEST_DIR), tree.Path("out").c_str());
            usertest::ChooseMenuCommand(dialog, IDM_DLG_OK);
        });
        EXPECT_EQ(selection, c.selected ? IndexOf(ports, Wide(device)) : -1);
        // Had the device been missing from the list, IndexOf would give -1 and the check above
        // would pass with nothing selected.
        EXPECT_GE(IndexOf(ports, Wide(device)), 0);
        // The name in lower case has no entry, yet OK neither clears it nor swaps it for the
        // similar device.
        EXPECT_EQ(std::u16string(Config.GetComPort()), Wide(c.stored));
    }
}

// Changes the port, the speed and both folders in one go, and checks each in Config after OK.
TEST_F(SettingsDialogTest, OkStoresTheChosenEntriesAndTheTextsAsTyped)
{
    Pty first;
    Pty second;
    OfferPorts({first.SlavePath(), second.SlavePath()});
    TempFolder tree;
    const std::u16string camera = Wide(tree.MakeFolder("Camera").string());
    // A name outside ASCII and a closing slash, beside a source that has neither: both texts must
    // be stored unaltered.
    const std::u16string photos = Wide(tree.MakeFolder("相片").string()) + u"/";
    std::u16string chosen;
    INT_PTR result = RunDialog(IDD_SETTINGS, SettingsDialogProc, IDM_DLG_CANCEL, [&](HWND dialog) {
        HWND ports = Item(dialog, IDC_COM_PORT);
        // The position is looked up, since the list may hold other devices of the machine.
        usertest::ChooseEntry(ports, IndexOf(usertest::ListLines(ports), Wide(second.SlavePath())));
        // Taken after the choice: the box must show the full name of the chosen entry.
        chosen = usertest::ControlText(ports);
        usertest::ChooseEntry(Item(dialog, IDC_BAUD_RATE), 2);
        usertest::TypeText(Item(dialog, IDC_SOURCE_DIR), camera.c_str());
        usertest::TypeText(Item(dialog, IDC_DEST_DIR), photos.c_str());
        usertest::ChooseMenuCommand(dialog, IDM_DLG_OK);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(chosen, Wide(second.SlavePath()));
    EXPECT_EQ(std::u16string(Config.GetComPort()), Wide(second.SlavePath()));
    EXPECT_EQ(Config.GetBaudRate(), 9600u);
    EXPECT_EQ(std::u16string(Config.GetSourceDir()), camera);
    EXPECT_EQ(std::u16string(Config.GetDestinationDir()), photos);
}

// The port box takes a name the list does not offer: a stored one shows as it is, a typed one (a
// stable name of 259 characters at most) is stored on OK, and a longer one keeps the stored port.
TEST_F(SettingsDialogTest, APortNameTypedOrStoredOutsideTheListIsKept)
{
    // The list has a real device to offer, so keeping another name is not just the result of an
    // empty list.
    Pty offered;
    OfferPorts({offered.SlavePath()});
    const std::u16string stored = u"/dev/serial/by-id/usb-u-blox_AG_-_www.u-blox.com_u-blox_7_-_GPS_GNSS_Receiver-if00";
    // "/dev/serial/by-id/" has 18 characters, and 241 more make 259, the longest name that is
    // stored.
    const std::u16string typed = u"/dev/serial/by-id/" + std::u16string(259 - 18, u'x');
    struct Case {
        std::u16string typed;
        std::u16string storedAfterOk;
    };
    const FolderTree tree;
    // The first case types nothing. The third adds one character to make 260, and the stored name
    // must remain.
    for (const Case& c : {Case{u"", stored}, Case{typed, typed}, Case{typed + u"y", stored}}) {
        SCOPED_TRACE(c.typed.size());
        // The second case replaces the stored port, so each case puts it back first.
        EXPECT_TRUE(Config.SetComPort(stored.c_str()));
        std::u16string shown;
        RunDialog(IDD_SETTINGS, SettingsDialogProc, IDM_DLG_CANCEL, [&](HWND dialog) {
            HWND ports = Item(dialog, IDC_COM_PORT);
            shown = usertest::ControlText(ports);
            // An empty text means the box is left alone; it is not typed, as that would clear the
            // name shown.
            if (!c.typed.empty()) {
                // The box accepts the text of 260 characters as well; that one is turned down only
                // when OK comes to store it.
                EXPECT_TRUE(usertest::TypeText(ports, c.typed.c_str()));
            }
            usertest::TypeText(Item(dialog, IDC_SOURCE_DIR), tree.Path("in").c_str());
            usertest::TypeText(Item(dialog, IDC_DEST_DIR), tree.Path("out").c_str());
            usertest::ChooseMenuCommand(dialog, IDM_DLG_OK);
        });
        EXPECT_EQ(shown, stored);
        EXPECT_EQ(std::u16string(Config.GetComPort()), c.storedAfterOk);
    }
}

// Speed means nothing to gpsd or a TCP source: the speed box is greyed for them, as stored or typed.
TEST_F(SettingsDialogTest, TheSpeedBoxIsGreyedForNetworkSources)
{
    // Stored before the dialog opens, so the first value recorded shows the box as the dialog sets
    // it up.
    EXPECT_TRUE(Config.SetComPort(u"gpsd://localhost"));
    std::vector<bool> enabled;
    RunDialog(IDD_SETTINGS, SettingsDialogProc, IDM_DLG_CANCEL, [&](HWND dialog) {
        HWND speed = Item(dialog, IDC_BAUD_RATE);
        enabled.push_back(IsWindowEnabled(speed));
        // Device, network and device again, so the box is seen to change in both directions.
        for (LPCWSTR typed : {u"/dev/ttyACM0", u"tcp://192.168.1.20:10110", u"/dev/serial/by-id/usb-x"}) {
            usertest::TypeText(Item(dialog, IDC_COM_PORT), typed);
            // Read right after the typing: the box follows the text at once, without waiting for
            // OK.
            enabled.push_back(IsWindowEnabled(speed));
        }
        usertest::ChooseMenuCommand(dialog, IDM_DLG_CANCEL);
    });
    EXPECT_EQ(enabled, (std::vector<bool>{false, true, false, true}));
}

// The two RAW choices show what is stored; OK stores the entries chosen and writes them, Cancel
// leaves the stored ones.
TEST_F(SettingsDialogTest, RawChoicesShowTheStoredOnesAndOkStoresTheChosen)
{
    // Each row sets the stored pair, notes what the dialog shows, chooses the opposite entries and
    // leaves with OK or Cancel.
    const FolderTree tree;
    setenv("XDG_CONFIG_HOME", tree.Config().c_str(), 1);
    struct Case {
        PhotoFiles stored;
        bool storedKeeps;
        // Entry indexes: photos 0 is JPEG only and 1 is JPEG and RAW; sidecar 0 keeps the photo's
        // extension in the name and 1 drops it.
        int photosShown, sidecarShown;
        int photosChosen, sidecarChosen;
        int leave;
        PhotoFiles after;
        bool afterKeeps;
    };
    // In the first row JPEG and RAW with the extension kept shows entries 1 and 0; choosing 0 and
    // 1 with OK stores JPEG only without the extension. The second row goes the opposite way. The
    // third makes the first row's choices but cancels, so the stored pair must stay.
    const Case cases[] = {
        {PhotoFiles::JpegAndRaw, true, 1, 0, 0, 1, IDM_DLG_OK, PhotoFiles::Jpeg, false},
        {PhotoFiles::Jpeg, false, 0, 1, 1, 0, IDM_DLG_OK, PhotoFiles::JpegAndRaw, true},
        {PhotoFiles::JpegAndRaw, true, 1, 0, 0, 1, IDM_DLG_CANCEL, PhotoFiles::JpegAndRaw, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "stored " << static_cast<int>(c.stored) << c.storedKeeps << ", chosen "
                                        << c.photosChosen << c.sidecarChosen << (c.leave == IDM_DLG_OK ? " OK" : " Cancel"));
        Config.SetPhotoFiles(c.stored);
        Config.SetSidecarKeepsExtension(c.storedKeeps);
        std::vector<std::u16string> photos, sidecars;
        int photosShown = -2, sidecarShown = -2;
        std::u16string readersShown, readersChosen;
        // The folders typed below are valid and can be written to, so a box in any of the rounds
        // is unexpected; the count is checked after the dialog.
        usertest::RecordMessageBoxes(IDOK);
        RunDialog(IDD_SETTINGS, SettingsDialogProc, IDM_DLG_CANCEL, [&](HWND dialog) {
            photos = usertest::ListLines(Item(dialog, IDC_PHOTO_FILES));
            sidecars = usertest::ListLines(Item(dialog, IDC_SIDECAR_NAME));
            photosShown = usertest::Selection(Item(dialog, IDC_PHOTO_FILES));
            sidecarShown = usertest::Selection(Item(dialog, IDC_SIDECAR_NAME));
            readersShown = usertest::ControlText(Item(dialog, IDC_SIDECAR_READERS));
            usertest::TypeText(Item(dialog, IDC_SOURCE_DIR), tree.Path("in").c_str());
            usertest::TypeText(Item(dialog, IDC_DEST_DIR), tree.Path("out").c_str());
            usertest::ChooseEntry(Item(dialog, IDC_PHOTO_FILES), c.photosChosen);
            usertest::ChooseEntry(Item(dialog, IDC_SIDECAR_NAME), c.sidecarChosen);
            // The line about the readers has to follow the sidecar entry as soon as it is chosen,
            // before OK or Cancel.
            readersChosen = usertest::ControlText(Item(dialog, IDC_SIDECAR_READERS));
            usertest::ChooseMenuCommand(dialog, c.leave);
        });
        EXPECT_EQ(usertest::MessageBoxesSeen(), 0);
        EXPECT_EQ(photos, (std::vector<std::u16string>{u"JPEG only", u"JPEG and RAW"}));
        EXPECT_EQ(sidecars, (std::vector<std::u16string>{u"IMG_0001.CR2.xmp", u"IMG_0001.xmp"}));
        EXPECT_EQ(readersShown, c.sidecarShown == 0 ? u"as darktable and digiKam read it"
                                                    : u"as Lightroom and Capture One read it");
        EXPECT_EQ(readersChosen, c.sidecarChosen == 0 ? u"as darktable and digiKam read it"
                                                      : u"as Lightroom and Capture One read it");
        EXPECT_EQ(photosShown, c.photosShown);
        EXPECT_EQ(sidecarShown, c.sidecarShown);
        EXPECT_EQ(Config.GetPhotoFiles(), c.after);
        EXPECT_EQ(Config.GetSidecarKeepsExtension(), c.afterKeeps);
        // Cancel writes nothing, so the file may still hold what an earlier row saved and is not
        // compared.
        if (c.leave != IDM_DLG_OK)
            continue;
        // What OK wrote is what the next run reads.
        AppConfig stored;
        // A new object has none of the values set in Config, so what it returns has come from the
        // file.
        ASSERT_EQ(stored.Load(), 1);
        EXPECT_EQ(stored.GetPhotoFiles(), c.after);
        EXPECT_EQ(stored.GetSidecarKeepsExtension(), c.afterKeeps);
    }
}

// Late tagging's limit: the stored one is shown (one that is not on offer as its own entry), OK stores
// the entry chosen, and an odd stored limit left chosen stays as it was.
TEST_F(SettingsDialogTest, LateTaggingLimitShowsTheStoredOneAndOkStoresTheChosen)
{
    const FolderTree tree;
    setenv("XDG_CONFIG_HOME", tree.Config().c_str(), 1);
    // In the order the list shows them; the chosen indexes below count from 0 in this list.
    const std::vector<std::u16string> offered = {u"30 s", u"1 min", u"2 min", u"5 min", u"10 min", u"30 min", u"60 min"};
    struct Case {
        DWORD stored;
        std::u16string shown;
        int chosen; // -1: left as shown
        DWORD after;
    };
    // A stored 60 shows as "1 min", and entry 4, "10 min", stores 600. 3600 shows as "60 min", and
    // entry 0 stores 30. 45 and 90 are not on offer and show in seconds: 45 is left alone and
    // stays, while 90 gives way to entry 1, which stores 60.
    const Case cases[] = {
        {60, u"1 min", 4, 600},
        {3600, u"60 min", 0, 30},
        {45, u"45 s", -1, 45},
        {90, u"90 s", 1, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ASSERT_TRUE(Config.SetMaxGapSeconds(c.stored));
        std::vector<std::u16string> lines;
        std::u16string shown;
        RunDialog(IDD_SETTINGS, SettingsDialogProc, IDM_DLG_CANCEL, [&](HWND dialog) {
            lines = usertest::ListLines(Item(dialog, IDC_MAX_GAP));
            shown = usertest::ControlText(Item(dialog, IDC_MAX_GAP));
            usertest::TypeText(Item(dialog, IDC_SOURCE_DIR), tree.Path("in").c_str());
            usertest::TypeText(Item(dialog, IDC_DEST_DIR), tree.Path("out").c_str());
            // With -1 the box is not touched, so OK has to read the limit back from the extra
            // entry.
            if (c.chosen >= 0)
                usertest::ChooseEntry(Item(dialog, IDC_MAX_GAP), c.chosen);
            usertest::ChooseMenuCommand(dialog, IDM_DLG_OK);
        });
        std::vector<std::u16string> expected = offered;
        // The odd limits come after "60 min" and are not sorted in among the others, so the
        // indexes of the offered ones stay the same.
        if (c.stored == 45 || c.stored == 90)
            expected.push_back(c.shown);
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(shown, c.shown);
        // Loaded afresh, so the limit is checked as the settings file holds it and not as Config
        // remembers it.
        AppConfig stored;
        ASSERT_EQ(stored.Load(), 1);
        EXPECT_EQ(stored.GetMaxGapSeconds(), c.after);
    }
    // Config is shared by the whole test program, so the usual limit is put back.
    ASSERT_TRUE(Config.SetMaxGapSeconds(60));
}

// Every control of the settings dialog lies inside it and apart from the others, on the handheld's
// screen and on a desktop, in both languages.
TEST_F(SettingsDialogTest, EveryControlFitsOnTheHandheldAndOnADesktop)
{
    const int controls[] = {IDC_COM_PORT, IDC_BAUD_RATE, IDC_SOURCE_DIR, IDC_BROWSE_SOURCE, IDC_DEST_DIR,
                            IDC_BROWSE_DEST, IDC_PHOTO_FILES, IDC_SIDECAR_NAME, IDC_SIDECAR_READERS,
                            IDC_MAX_GAP};
    for (const char* language : {"en", "zh_TW"}) {
        for (const auto& [width, height] : {std::pair{480, 640}, std::pair{1920, 1080}}) {
            SCOPED_TRACE(testing::Message() << language << " " << width << "x" << height);
            // In force until the end of this round. It has to come before RunDialog, which is
            // where the dialog template is looked up.
            ResourceLocale locale(language);
            // Set before the dialog is created, so that it comes up on the screen being tested;
            // TearDown restores the size.
            usertest::SetScreenSize(width, height);
            RunDialog(IDD_SETTINGS, SettingsDialogProc, IDM_DLG_CANCEL, [&](HWND dialog) {
                RECT client{};
                GetClientRect(dialog, &client);
                // A combo box's window is as high as its dropped list; closed it is one line, as an edit.
                const RECT edit = ClientRectOf(Item(dialog, IDC_SOURCE_DIR));
                // Starts empty for each dialog and grows by one control at a time, so each new one
                // is compared with all those before it and no pair is left out. Edges that touch
                // do not count as an overlap.
                std::vector<RECT> placed;
                for (const int id : controls) {
                    SCOPED_TRACE(id);
                    const HWND control = Item(dialog, id);
                    ASSERT_NE(control, nullptr);
                    EXPECT_TRUE(IsWindowVisible(control));
                    RECT r = ClientRectOf(control);
                    // These five are the combo boxes. With an edit 20 pixels high, one whose top
                    // is at 100 is taken to end at 120, however far down its list would drop.
                    if (id == IDC_COM_PORT || id == IDC_BAUD_RATE || id == IDC_PHOTO_FILES || id == IDC_SIDECAR_NAME ||
                        id == IDC_MAX_GAP)
                        r.bottom = r.top + (edit.bottom - edit.top);
                    ExpectInsideAndApart(r, client, &placed);
                }
                usertest::ChooseMenuCommand(dialog, IDM_DLG_CANCEL);
            });
        }
    }
}

// Browsing fills the edit from the chooser's OK only; Cancel afterwards stores nothing at all.
TEST_F(SettingsDialogTest, CancelAfterBrowsingKeepsTheSettings)
{
    // Browses for both folders, accepts the first choice and cancels the second, changes the port
    // and the speed, and then cancels the settings dialog.
    Pty port;
    OfferPorts({port.SlavePath()});
    EXPECT_TRUE(Config.SetComPort(u"/dev/ttyUSB0"));
    Config.SetBaudRate(2400);
    // These folders need not exist: OK, which would check them, is not pressed in the settings
    // dialog.
    EXPECT_TRUE(Config.SetSourceDir(u"/tmp/in/"));
    EXPECT_TRUE(Config.SetDestinationDir(u"/tmp/out/"));
    int nested = 0;
    std::u16string sourceAfterBrowse, destinationAfterBrowse;
    INT_PTR result = RunDialog(
        IDD_SETTINGS, SettingsDialogProc, IDM_DLG_CANCEL,
        [&](HWND dialog) {
            // The chooser runs modally inside this click, which returns once the chooser has
            // closed. That is why the edits can be read straight after the two clicks.
            usertest::ClickDlgButton(dialog, IDC_BROWSE_SOURCE);
            usertest::ClickDlgButton(dialog, IDC_BROWSE_DEST);
            sourceAfterBrowse = usertest::ControlText(Item(dialog, IDC_SOURCE_DIR));
            destinationAfterBrowse = usertest::ControlText(Item(dialog, IDC_DEST_DIR));
            // Gives Cancel changes of the port and the speed to discard, besides the source folder
            // from the chooser.
            usertest::ChooseEntry(Item(dialog, IDC_COM_PORT), 0);
            usertest::ChooseEntry(Item(dialog, IDC_BAUD_RATE), 2);
            usertest::ChooseMenuCommand(dialog, IDM_DLG_CANCEL);
        },
        [&](HWND chooser) {
            HWND tree = GetDlgItem(chooser, IDC_FOLDER_TREE);
            // If this fails, the helper's posted cancel still closes the chooser, and the outer
            // dialog goes on.
            ASSERT_NE(tree, nullptr);
            auto root = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
            // The root is selected in both choosers, so the second one has a folder at hand and
            // only its Cancel keeps that folder out of the edit.
            usertest::ClickTreeItem(tree, root);
            // The first chooser gives its folder, the second is cancelled.
            usertest::ChooseMenuCommand(chooser, ++nested == 1 ? IDM_DLG_OK : IDM_DLG_CANCEL);
        });

    EXPECT_EQ(result, 0);
    // Both buttons opened a chooser; had the second not done so, the unchanged destination would
    // prove nothing.
    EXPECT_EQ(nested, 2);
    EXPECT_EQ(sourceAfterBrowse, u"/");
    // The cancelled chooser left the text as it was, while the source edit changed to "/" in the
    // dialog alone and not in Config.
    EXPECT_EQ(destinationAfterBrowse, u"/tmp/out/");
    EXPECT_EQ(std::u16string(Config.GetComPort()), u"/dev/ttyUSB0");
    EXPECT_EQ(Config.GetBaudRate(), 2400u);
    EXPECT_EQ(std::u16string(Config.GetSourceDir()), u"/tmp/in/");
    EXPECT_EQ(std::u16string(Config.GetDestinationDir()), u"/tmp/out/");
}

}  // namespace
