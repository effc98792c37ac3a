// SPDX-License-Identifier: GPL-3.0-or-later
// Saves pictures of the settings dialog, the folder chooser and the About dialog in both
// orientations, as the program shows them, into the folder given as the only argument.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/extensions.h"
#include "platform/resource.h"
#include "platform/resource_extensions.h"
#include "platform/user.h"
#include "platform/testing.h"
#include "ui/resource_ids.h"
#include "ui/about_dialog.h"
#include "settings/app_config.h"
#include "resources/resource_image.h"
#include "ui/folder_dialog.h"
#include "ui/settings_dialog.h"


namespace {

// Opens the real dialogs modally and lets a hook, called while each is up, take the picture and
// then close it. main registers the program's resources first, because the dialog templates are
// looked up there; each Shoot function then sets the screen size, installs its hook, runs its
// dialog and undoes both. The folder is set once before the first picture, and a failure turns
// saved false for good, which decides the exit status.
std::string folder;
bool saved = true;

void Save(HWND window, const char* name)
{
    const std::string path = folder + "/" + name;
    if (!usertest::SaveWindowPng(window, path.c_str())) {
        std::fprintf(stderr, "could not save %s\n", path.c_str());
        saved = false;
    }
}

// Returns only once the dialog has ended, so the hook installed beforehand must close it or the
// program waits for a person.
INT_PTR Run(int id, DLGPROC proc)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(id), RT_DIALOG);
    if (!found)
        return -1;
    auto* dialogTemplate = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(instance, found)));
    return DialogBoxIndirectParamW(instance, dialogTemplate, nullptr, proc, 0);
}

HTREEITEM Next(HWND tree, UINT relation, HTREEITEM item)
{
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

// Looks at direct children only and gives null when none has exactly this name. The callers expand
// the parent first, so that its children are in the tree to be found.
HTREEITEM Child(HWND tree, HTREEITEM parent, LPCWSTR name)
{
    for (HTREEITEM item = Next(tree, TVGN_CHILD, parent); item; item = Next(tree, TVGN_NEXT, item)) {
        WCHAR text[MAX_PATH];
        if (GetFolderItemText(tree, item, text, MAX_PATH) && lstrcmpW(text, name) == 0)
            return item;
    }
    return nullptr;
}

void ShootSettingsAndChooser()
{
    // A pseudo-terminal stands in for the receiver, so the port list shows a real device.
    int receiver = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(receiver);
    unlockpt(receiver);
    setenv("KORVALO_SERIAL_PORTS", ptsname(receiver), 1);
    WCHAR port[AppConfig::PortCapacity];
    platform::Utf8ToWide(ptsname(receiver), port, AppConfig::PortCapacity);
    // The first refusal skips the remaining setters; the pictures are still taken, but the exit
    // status becomes 1.
    if (!Config.SetComPort(port) || !Config.SetSourceDir(u"/media/camera/DCIM/100PHOTO/") ||
        !Config.SetDestinationDir(u"/home/user/Pictures/Tagged/")) {
        std::fprintf(stderr, "the settings record refused the pictures' settings\n");
        saved = false;
    }
    Config.SetBaudRate(4800);

    // The handheld's screen: a desktop's "..." opens the desktop's own folder chooser, which is not ours
    // to picture and waits for a person.
    usertest::SetScreenSize(480, 640);
    int opened = 0;
    usertest::SetDialogHook([&](HWND dialog) {
        // One hook serves both dialogs: the first call is for the settings, whose browse button
        // brings up the chooser and with it the second call.
        if (++opened == 1) {
            Save(dialog, "settings.png");
            usertest::ClickDlgButton(dialog, IDC_BROWSE_DEST);
            usertest::ChooseMenuCommand(dialog, IDM_DLG_CANCEL);
            return;
        }
        HWND tree = GetDlgItem(dialog, IDC_FOLDER_TREE);
        HTREEITEM root = Next(tree, TVGN_ROOT, nullptr);
        usertest::ExpandTreeItem(tree, root);
        // Falls back step by step: usr/share if it exists, else usr, else the root, so there is a
        // folder to select on any system.
        HTREEITEM shown = root;
        if (HTREEITEM usr = Child(tree, root, u"usr")) {
            usertest::ExpandTreeItem(tree, usr);
            shown = Child(tree, usr, u"share") ? Child(tree, usr, u"share") : usr;
        }
        usertest::ClickTreeItem(tree, shown);
        Save(dialog, "folder.png");
        usertest::ChooseMenuCommand(dialog, IDM_DLG_CANCEL);
    });
    Run(IDD_SETTINGS, SettingsDialogProc);
    // The hook holds a reference to the local counter, so it must be gone before this function
    // returns.
    usertest::SetDialogHook({});
    usertest::ResetScreenSize();
    // Kept open until the dialogs are done, because the listed port exists only as long as this
    // end of the pseudo-terminal does.
    close(receiver);
}

void ShootAbout()
{
    usertest::SetScreenSize(480, 640);
    usertest::SetDialogHook([](HWND dialog) {
        Save(dialog, "about-portrait.png");
        // Turned while the dialog is up, so the second picture shows its relayout and not a fresh
        // opening.
        usertest::SetScreenSize(640, 480);
        Save(dialog, "about-landscape.png");
        usertest::PressCaptionOk(dialog);
    });
    Run(IDD_ABOUT, AboutDialogProc);
    usertest::SetDialogHook({});
    usertest::ResetScreenSize();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    folder = argv[1];
    platform::SetProgramResourceImage(KorvaloResourceImage, KorvaloResourceImageSize);
    ShootSettingsAndChooser();
    ShootAbout();
    return saved ? 0 : 1;
}
