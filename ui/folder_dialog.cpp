// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/folder_dialog.h"

#include "platform/resource.h"
#include "platform/shell.h"
#include "ui/resource_ids.h"
#include "settings/app_config.h"
#include "report/log.h"

// Fills a tree view with directories one level at a time and turns the chosen item back into a
// path. WM_INITDIALOG inserts the root, and expanding an item lists its directory and adds the
// subfolders below it. The items hold bare names, so the path is rebuilt from the chain of parents
// both for listing and for OK. OK copies it to ChosenFolder and ends the dialog with IDOK; Cancel,
// no selection or a failed path end it with 0 and leave ChosenFolder as it was.
WCHAR ChosenFolder[MAX_PATH];

namespace {

HTREEITEM NextItem(HWND tree, UINT relation, HTREEITEM item)
{
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, TVM_GETNEXTITEM, relation, reinterpret_cast<LPARAM>(item)));
}

// The listing names the folder itself and its parent too; listed, they would repeat the tree.
bool IsSelfOrParent(LPCWSTR name)
{
    return lstrcmpW(name, u".") == 0 || lstrcmpW(name, u"..") == 0;
}

void OnExpanding(const NMTREEVIEWW* notify)
{
    // ExpandFolderItem appends without looking for children already there, so a second run for the
    // same item would list each subfolder twice.
    if (notify->itemNew.state & TVIS_EXPANDEDONCE) {
        Log(u"already expanded\n");
        return;
    }
    if (notify->action == TVE_EXPAND)
        ExpandFolderItem(notify->hdr.hwndFrom, notify->itemNew.hItem);
}

void OnOk(HWND dialog)
{
    HWND tree = GetDlgItem(dialog, IDC_FOLDER_TREE);
    HTREEITEM selected = NextItem(tree, TVGN_CARET, nullptr);
    if (!selected) {
        EndDialog(dialog, 0);
        return;
    }
    // Built aside first: a path that does not fit is refused, not handed back cut.
    WCHAR path[MAX_PATH];
    if (!BuildFolderPath(tree, selected, path)) {
        Log(u"folder path does not fit\n");
        EndDialog(dialog, 0);
        return;
    }
    StringCchCopyW(ChosenFolder, MAX_PATH, path);
    EndDialog(dialog, IDOK);
}

}  // namespace

void CreateDialogMenuBar(HWND dialog)
{
    SHMENUBARINFO bar{};
    bar.cbSize = 36;
    bar.hwndParent = dialog;
    bar.dwFlags = SHCMBF_HMENU;
    bar.nToolBarId = IDR_DIALOG_MENU;
    bar.hInstRes = GetModuleHandleW(nullptr);
    SHCreateMenuBar(&bar);
}

void InsertFolderItem(HWND tree, HTREEITEM parent, LPCWSTR text)
{
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_CHILDREN;
    // The control copies the text; it is never written through this pointer.
    insert.item.pszText = const_cast<LPWSTR>(text);
    insert.item.cchTextMax = lstrlenW(text);
    // Claimed without looking into the folder, because its children are listed when it is first
    // expanded. A folder without subfolders shows the button too.
    insert.item.cChildren = 1;
    SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert));
}

BOOL GetFolderItemText(HWND tree, HTREEITEM item, LPWSTR buffer, int cch)
{
    TVITEMW query{};
    query.mask = TVIF_TEXT;
    query.hItem = item;
    query.pszText = buffer;
    query.cchTextMax = cch;
    return static_cast<BOOL>(SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&query)));
}

// Walks up from the item and puts each name in front of what out holds. For b under a under the
// root, out becomes "b/", "a/b/", then "/a/b/"; the root's text already ends in a slash and gets
// no second one. A null item gives an empty path and 1; after a 0, out may hold just the tail.
int BuildFolderPath(HWND tree, HTREEITEM item, LPWSTR out)
{
    out[0] = 0;
    WCHAR work[MAX_PATH];
    for (; item; item = NextItem(tree, TVGN_PARENT, item)) {
        if (!GetFolderItemText(tree, item, work, MAX_PATH))
            return 0;
        int length = lstrlenW(work);
        if (length == 0 || work[length - 1] != u'/') {
            if (StringCchCatW(work, MAX_PATH, u"/") != 0)
                return 0;
        }
        if (StringCchCatW(work, MAX_PATH, out) != 0)
            return 0;
        StringCchCopyW(out, MAX_PATH, work);
    }
    return 1;
}

// A folder without subfolders still counts as listed and gives 1; each 0 is returned before
// anything is inserted.
int ExpandFolderItem(HWND tree, HTREEITEM item)
{
    WCHAR pattern[MAX_PATH];
    if (!BuildFolderPath(tree, item, pattern))
        return 0;
    Log(u"expanding %s\n", pattern);
    // A folder whose pattern does not fit has no subfolder whose path would.
    if (StringCchCatW(pattern, MAX_PATH, u"*") != 0)
        return 0;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(pattern, &entry);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    do {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !IsSelfOrParent(entry.cFileName))
            InsertFolderItem(tree, item, entry.cFileName);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return 1;
}

INT_PTR FolderDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        CreateDialogMenuBar(dialog);
        InsertFolderItem(GetDlgItem(dialog, IDC_FOLDER_TREE), TVI_ROOT, u"/");
        return FALSE;
    case WM_NOTIFY: {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->code == static_cast<UINT>(TVN_ITEMEXPANDINGW))
            OnExpanding(reinterpret_cast<const NMTREEVIEWW*>(lParam));
        // FALSE lets the expansion go on, TRUE would forbid it. The notification comes before the
        // item opens, so the new children are in place by then.
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDM_DLG_OK)
            OnOk(dialog);
        else if (LOWORD(wParam) == IDM_DLG_CANCEL)
            EndDialog(dialog, 0);
        return FALSE;
    }
    return FALSE;
}
