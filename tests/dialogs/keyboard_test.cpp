// SPDX-License-Identifier: GPL-3.0-or-later
// The program's dialogs from the keyboard, as the platform's dialog manager makes them: Enter does
// what the OK soft key (or the caption OK) does, Escape what Cancel does.
#include <string>
#include <vector>

#include "tests/dialogs/dialog_test_support.h"
#include "ui/about_dialog.h"
#include "ui/folder_dialog.h"
#include "ui/resource_ids.h"
#include "ui/settings_dialog.h"

namespace {

using namespace dialogtest;
using KeyboardTest = DialogTest;

// A key the dialog does not take fails here, rather than showing up later as an odd result. The
// ASSERT leaves only this function.
void Press(HWND dialog, int key)
{
    ASSERT_TRUE(usertest::PressKey(dialog, key, false));
}

// Both rounds type the same folders and differ only in the key. The dialog's result is 0 either
// way, so the stored destination is what tells Enter from Escape.
TEST_F(KeyboardTest, EnterStoresTheSettingsAsOkDoesAndEscapeLeavesThem)
{
    // OK checks that the folders exist, so they have to be real ones.
    TempFolder folders;
    const std::u16string source = Wide(folders.MakeFolder("source").string() + "/");
    const std::u16string destination = Wide(folders.MakeFolder("destination").string() + "/");
    struct Case {
        int key;
        std::u16string stored;
    };
    for (const Case& c : {Case{VK_RETURN, destination}, Case{VK_ESCAPE, u""}}) {
        SCOPED_TRACE(c.key == VK_RETURN ? "Enter" : "Escape");
        // Clears what the Enter round stored; the Escape round would otherwise find the
        // destination already there.
        EXPECT_TRUE(Config.SetDestinationDir(u""));
        std::vector<std::u16string> boxes;
        usertest::SetMessageBoxHook([&](const usertest::ShownMessageBox& box) {
            boxes.push_back(box.text);
            return IDOK;
        });
        const INT_PTR result = RunDialog(IDD_SETTINGS, SettingsDialogProc, IDM_DLG_CANCEL, [&](HWND dialog) {
            usertest::TypeText(GetDlgItem(dialog, IDC_SOURCE_DIR), source.c_str());
            usertest::TypeText(GetDlgItem(dialog, IDC_DEST_DIR), destination.c_str());
            Press(dialog, c.key);
        });
        // The hook refers to boxes, which ends with this round, so it is taken out first.
        usertest::SetMessageBoxHook({});
        // The streamed text is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(boxes.empty()) << Narrow(boxes.front());
        EXPECT_EQ(result, 0);
        EXPECT_EQ(std::u16string(Config.GetDestinationDir()), c.stored);
    }
}

// Here the result and ChosenFolder both depend on the key. The root is selected in both rounds, so
// Escape has a selection to ignore.
TEST_F(KeyboardTest, EnterChoosesTheSelectedFolderAndEscapeCancels)
{
    struct Case {
        int key;
        INT_PTR result;
        const char16_t* chosen;
    };
    for (const Case& c : {Case{VK_RETURN, IDOK, u"/"}, Case{VK_ESCAPE, 0, u"untouched"}}) {
        SCOPED_TRACE(c.key == VK_RETURN ? "Enter" : "Escape");
        StringCchCopyW(ChosenFolder, MAX_PATH, u"untouched");
        const INT_PTR result = RunDialog(IDD_FOLDER, FolderDialogProc, IDM_DLG_CANCEL, [&](HWND dialog) {
            const HWND view = GetDlgItem(dialog, IDC_FOLDER_TREE);
            const auto root = reinterpret_cast<HTREEITEM>(SendMessageW(view, TVM_GETNEXTITEM, TVGN_ROOT, 0));
            ASSERT_NE(root, nullptr);
            usertest::ClickTreeItem(view, root);
            Press(dialog, c.key);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(std::u16string(ChosenFolder), c.chosen);
    }
}

TEST_F(KeyboardTest, EnterAndEscapeCloseTheAboutBox)
{
    // The two keys end the box with different values, IDOK for Enter and the number of WM_CLOSE
    // for Escape, so neither can pass for the other.
    EXPECT_EQ(RunDialog(IDD_ABOUT, AboutDialogProc, IDM_DLG_CANCEL, [](HWND d) { Press(d, VK_RETURN); }), IDOK);
    EXPECT_EQ(RunDialog(IDD_ABOUT, AboutDialogProc, IDM_DLG_CANCEL, [](HWND d) { Press(d, VK_ESCAPE); }), WM_CLOSE);
}

}  // namespace
