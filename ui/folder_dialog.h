// SPDX-License-Identifier: GPL-3.0-or-later
// The folder chooser (template IDD_FOLDER): a tree of the file system's folders that fills as it is
// expanded, and OK leaves the chosen folder's path in ChosenFolder.
#pragma once

#include "platform/user.h"

// The path the chooser's OK gave, ending with "/"; read right after the chooser returned IDOK.
extern WCHAR ChosenFolder[MAX_PATH];

INT_PTR FolderDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Adds a folder item with an expand button after the parent's last child.
void InsertFolderItem(HWND tree, HTREEITEM parent, LPCWSTR text);
// Reads an item's text into buffer of cch units; nonzero on success.
BOOL GetFolderItemText(HWND tree, HTREEITEM item, LPWSTR buffer, int cch);
// The path from the root to the item, each component followed by "/", into out of MAX_PATH units;
// 0 when a text cannot be read or the path would not fit.
int BuildFolderPath(HWND tree, HTREEITEM item, LPWSTR out);
// Lists the item's subfolders under it; 0 when its path or the listing failed.
int ExpandFolderItem(HWND tree, HTREEITEM item);

// The two soft keys of menu IDR_DIALOG_MENU along the dialog's bottom, as both small dialogs have.
void CreateDialogMenuBar(HWND dialog);
