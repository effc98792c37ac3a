// SPDX-License-Identifier: GPL-3.0-or-later
// The folder chooser over the program's own template and a real folder tree.
#include <dirent.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ui/resource_ids.h"
#include "ui/folder_dialog.h"
#include "tests/dialogs/dialog_test_support.h"

using namespace dialogtest;

namespace {

// Wraps the tree's own item query, where relation names the step: the root, a first child, the
// next sibling or the selected item. Null means there is no such item, which is what ends the
// loops over siblings.
HTREEITEM Next(HWND tree, UINT relation, HTREEITEM item)
{
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

HTREEITEM Root(HWND tree)
{
    return Next(tree, TVGN_ROOT, nullptr);
}

// Sees only the items the tree already holds, so the parent has to be expanded first. Null stands
// both for a folder that is not there and for a parent not yet expanded.
HTREEITEM Child(HWND tree, HTREEITEM parent, const std::u16string& name)
{
    for (HTREEITEM item = Next(tree, TVGN_CHILD, parent); item; item = Next(tree, TVGN_NEXT, item)) {
        WCHAR text[MAX_PATH];
        if (GetFolderItemText(tree, item, text, MAX_PATH) && name == text)
            return item;
    }
    return nullptr;
}

// The structure starts zeroed, so a query that fills in nothing reads as 0, an item without an
// expand button.
int ChildrenFlag(HWND tree, HTREEITEM item)
{
    TVITEMW query{};
    query.mask = TVIF_CHILDREN;
    query.hItem = item;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query));
    return query.cChildren;
}

// Expands the tree from the root down to the folder as a user would, and gives its item.
HTREEITEM ExpandDownTo(HWND tree, const fs::path& folder)
{
    // The root item stands for "/", which relative_path() drops: "/tmp/x" walks "tmp", then "x".
    // Each parent is expanded before its child is looked up, but the last item found is left
    // unexpanded, so a caller that needs its children expands it.
    HTREEITEM item = Root(tree);
    for (const fs::path& part : folder.relative_path()) {
        usertest::ExpandTreeItem(tree, item);
        item = Child(tree, item, Wide(part.string()));
        if (!item) {
            ADD_FAILURE() << "no item for " << part << " of " << folder;
            return nullptr;
        }
    }
    return item;
}

std::u16string PathOf(HWND tree, HTREEITEM item)
{
    // Room for 259 characters and the terminating zero.
    WCHAR path[MAX_PATH];
    EXPECT_EQ(BuildFolderPath(tree, item, path), 1);
    return path;
}

// The subfolders among a folder's entries, in the order the file system lists them.
std::vector<std::u16string> ListedFolders(const fs::path& folder, const std::set<std::string>& folders)
{
    // readdir promises no sorting, so the expected order is read from the same folder instead of
    // being written down in a test.
    std::vector<std::u16string> names;
    DIR* dir = opendir(folder.c_str());
    while (dirent* entry = readdir(dir))
        if (folders.count(entry->d_name))
            names.push_back(Wide(entry->d_name));
    closedir(dir);
    return names;
}

// Runs the folder chooser and hands its tree to whileUp along with the dialog. A whileUp that
// returns without closing the chooser gets it cancelled by the posted IDM_DLG_CANCEL.
INT_PTR RunChooser(const std::function<void(HWND dialog, HWND tree)>& whileUp)
{
    return RunDialog(IDD_FOLDER, FolderDialogProc, IDM_DLG_CANCEL, [&](HWND dialog) {
        HWND tree = GetDlgItem(dialog, IDC_FOLDER_TREE);
        whileUp(dialog, tree);
    });
}

using FolderDialogTest = DialogTest;

TEST_F(FolderDialogTest, StartsWithTheRootAndListsItsFolders)
{
    LogCapture log;
    std::vector<std::u16string> top, rootChildren;
    int rootFlag = 0;
    std::u16string rootPath;
    StringCchCopyW(ChosenFolder, MAX_PATH, u"untouched");
    INT_PTR result = RunChooser([&](HWND dialog, HWND tree) {
        top = usertest::TreeChildren(tree, TVI_ROOT);
        // Read before the first expansion: the root offers its expand button before its folders
        // have been listed.
        rootFlag = ChildrenFlag(tree, Root(tree));
        usertest::ExpandTreeItem(tree, Root(tree));
        rootChildren = usertest::TreeChildren(tree, Root(tree));
        rootPath = PathOf(tree, Root(tree));
        usertest::ClickTreeItem(tree, Root(tree));
        usertest::ChooseMenuCommand(dialog, IDM_DLG_OK);
    });

    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(top, std::vector<std::u16string>{u"/"});
    EXPECT_EQ(rootFlag, 1);
    EXPECT_EQ(rootPath, u"/");
    EXPECT_EQ(std::u16string(ChosenFolder), u"/");

    // is_directory() follows links, so a link to a folder directly under "/" is expected in the
    // tree as well.
    std::set<std::string> folders;
    for (const fs::directory_entry& e : fs::directory_iterator("/"))
        if (e.is_directory())
            folders.insert(e.path().filename().string());
    EXPECT_EQ(rootChildren, ListedFolders("/", folders));
    // Two empty lists would also compare equal; a name known to be there shows that something was
    // listed.
    EXPECT_NE(std::find(rootChildren.begin(), rootChildren.end(), u"tmp"), rootChildren.end());
    EXPECT_NE(log.Text().find("expanding /\n"), std::string::npos) << log.Text();
}

// Subfolders in the file system's order, hidden ones too, files and the folder's own "." and ".."
// left out; each item offers to expand, and a folder is read once only.
TEST_F(FolderDialogTest, ExpandsAFolderOnceFromTheFileSystem)
{
    TempFolder tree;
    for (const char* name : {"b", ".hidden", "a", "z"})
        tree.MakeFolder(name);
    tree.MakeFile("notes.txt");
    // The only entry of "a" is a file, so expanding "a" has to give no items.
    tree.MakeFile("a/photo.jpg");
    tree.MakeFolder("b/level1/level2");
    const fs::path top = tree.Path();
    const std::string topPath = top.string() + "/";

    LogCapture log;
    std::vector<std::u16string> firstListing, secondListing, filesOnly;
    std::vector<int> flags;
    int filesOnlyFlag = 0;
    std::u16string deepPath;
    RunChooser([&](HWND, HWND view) {
        HTREEITEM folder = ExpandDownTo(view, top);
        // Inside the lambda a failed ASSERT leaves only the lambda. The helper then cancels the
        // dialog and the checks after RunChooser still run.
        ASSERT_NE(folder, nullptr);
        usertest::ExpandTreeItem(view, folder);
        firstListing = usertest::TreeChildren(view, folder);
        for (HTREEITEM i = Next(view, TVGN_CHILD, folder); i; i = Next(view, TVGN_NEXT, i))
            flags.push_back(ChildrenFlag(view, i));

        HTREEITEM a = Child(view, folder, u"a");
        // Taken before "a" is expanded: the flag is 1 although there is no subfolder, since it
        // does not tell whether the folder has any.
        filesOnlyFlag = ChildrenFlag(view, a);
        usertest::ExpandTreeItem(view, a);
        filesOnly = usertest::TreeChildren(view, a);

        HTREEITEM b = Child(view, folder, u"b");
        usertest::ExpandTreeItem(view, b);
        HTREEITEM level1 = Child(view, b, u"level1");
        usertest::ExpandTreeItem(view, level1);
        deepPath = PathOf(view, Child(view, level1, u"level2"));

        // A folder made after the first listing is not looked for again.
        usertest::CollapseTreeItem(view, folder);
        // Made while the folder is collapsed, so that a second reading of the folder would show up
        // as a fifth name.
        fs::create_directory(top / "late");
        usertest::ExpandTreeItem(view, folder);
        secondListing = usertest::TreeChildren(view, folder);
    });

    EXPECT_EQ(firstListing, ListedFolders(top, {"b", ".hidden", "a", "z"}));
    EXPECT_EQ(flags, std::vector<int>(4, 1));
    EXPECT_EQ(filesOnlyFlag, 1);
    EXPECT_TRUE(filesOnly.empty());
    EXPECT_EQ(deepPath, Wide(topPath + "b/level1/level2/"));
    EXPECT_EQ(secondListing, firstListing);

    std::string text = log.Text();
    // The path ends in "/" and the line ends right after it, so the lines logged for subfolders
    // such as "b/" do not match.
    const std::string expanding = "expanding " + topPath + "\n";
    std::size_t first = text.find(expanding);
    EXPECT_NE(first, std::string::npos) << text;
    // Searching on from one past the first hit finds a second reading of the same folder, if there
    // was one.
    EXPECT_EQ(text.find(expanding, first + 1), std::string::npos) << text;
    EXPECT_NE(text.find("already expanded\n"), std::string::npos) << text;
}

// What OK and Cancel leave in ChosenFolder; a path of 259 characters fits, one more is refused.
TEST_F(FolderDialogTest, OkHandsBackOnlyAPathThatFits)
{
    TempFolder tree;
    const std::string base = tree.Path().string() + "/";
    // Names of 60 characters build up the length while each single name stays well below the usual
    // limit of 255.
    const std::string parent = base + std::string(60, 'd') + "/" + std::string(60, 'e') + "/" + std::string(60, 'f');
    // The 2 is for the slash before the last name and the one the chooser appends. With a parent
    // of 200 characters the name gets 57: 200 + 1 + 57 = 258, and 259 with the closing slash. The
    // name for the long path is one shorter but "/x" adds two, which makes 260.
    const std::string fits = parent + "/" + std::string(259 - (parent.size() + 2), 'g');
    const std::string over = parent + "/" + std::string(259 - (parent.size() + 2) - 1, 'h') + "/x";
    // Both paths exist on disk, so only the length can decide between them.
    fs::create_directories(fits);
    fs::create_directories(over);
    ASSERT_EQ(fits.size() + 1, 259u);
    ASSERT_EQ(over.size() + 1, 260u);

    struct Case {
        const char* name;
        std::string select;  // empty: nothing selected
        UINT command;
        INT_PTR result;
        std::string chosen;  // empty: ChosenFolder untouched
    };
    // A chosen path comes back with a closing slash. Where the result is 0, ChosenFolder must
    // still hold the marker.
    const Case cases[] = {
        {"nothing selected", "", IDM_DLG_OK, 0, ""},
        {"cancel", base + "b", IDM_DLG_CANCEL, 0, ""},
        {"two levels down", base + "b/c", IDM_DLG_OK, IDOK, base + "b/c/"},
        {"259 characters", fits, IDM_DLG_OK, IDOK, fits + "/"},
        {"260 characters", over, IDM_DLG_OK, 0, ""},
    };
    tree.MakeFolder("b/c");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ChosenFolder outlives the dialog, so without this a case would see the folder chosen by
        // the one before it.
        StringCchCopyW(ChosenFolder, MAX_PATH, u"untouched");
        INT_PTR result = RunDialog(IDD_FOLDER, FolderDialogProc, IDM_DLG_CANCEL, [&](HWND dialog) {
            HWND view = GetDlgItem(dialog, IDC_FOLDER_TREE);
            // No item is selected when the chooser opens, otherwise the case that selects nothing
            // would hand back a folder.
            EXPECT_EQ(Next(view, TVGN_CARET, nullptr), nullptr);
            if (!c.select.empty()) {
                HTREEITEM item = ExpandDownTo(view, c.select);
                ASSERT_NE(item, nullptr);
                usertest::ClickTreeItem(view, item);
            }
            usertest::ChooseMenuCommand(dialog, c.command);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(std::u16string(ChosenFolder), c.chosen.empty() ? u"untouched" : Wide(c.chosen));
    }
}

}  // namespace
