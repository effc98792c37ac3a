// SPDX-License-Identifier: GPL-3.0-or-later
// The handheld shell's calls, offered on Qt 6 and inotify: the soft-key menu bar, full-screen
// dialogs, activation and setting-change handling, and folder change notifications. UI thread only.
// A call's comment says where it differs from the shell's; a call without one does what it does.
#pragma once

#include "platform/user.h"

// A caption button that sends WM_COMMAND IDOK to the dialog.
#define WS_EX_CAPTIONOKBTN 0x80000000u

// ---- Extra controls ----------------------------------------------------------------------------
// Nothing to register: every control class is built in.
BOOL SHInitExtraControls();

// ---- Menu bar ----------------------------------------------------------------------------------
#define SHCMBF_EMPTYBAR 0x0001u
#define SHCMBF_HIDDEN 0x0002u
#define SHCMBF_HIDESIPBUTTON 0x0004u
#define SHCMBF_COLORBK 0x0008u
#define SHCMBF_HMENU 0x0010u

// cbSize is 36, the record's size on the handheld, or sizeof(SHMENUBARINFO).
struct SHMENUBARINFO {
    DWORD cbSize;
    HWND hwndParent;
    DWORD dwFlags;
    UINT nToolBarId;
    HINSTANCE hInstRes;
    int nBmpId;
    int cBmpImages;
    HWND hwndMB;
    COLORREF clrBk;
};

// From an RT_MENU (SHCMBF_HMENU) only; the bar sits below the parent's rectangle, which keeps its size.
BOOL SHCreateMenuBar(SHMENUBARINFO* info);

// ---- Dialog initialisation ---------------------------------------------------------------------
#define SHIDIM_FLAGS 0x0001u

#define SHIDIF_DONEBUTTON 0x0001u
#define SHIDIF_SIZEDLG 0x0002u
#define SHIDIF_SIZEDLGFULLSCREEN 0x0004u
#define SHIDIF_SIPDOWN 0x0008u
#define SHIDIF_FULLSCREENNOMENUBAR 0x0010u
#define SHIDIF_EMPTYMENU 0x0020u

struct SHINITDLGINFO {
    DWORD dwMask;
    HWND hDlg;
    DWORD dwFlags;
};

// SHIDIF_SIZEDLGFULLSCREEN and SHIDIF_SIZEDLG alike size to the screen; the input-panel flags do nothing.
BOOL SHInitDialog(SHINITDLGINFO* info);

// ---- Activation --------------------------------------------------------------------------------
// cbSize is 12, the record's size on the handheld, or sizeof(SHACTIVATEINFO).
struct SHACTIVATEINFO {
    DWORD cbSize;
    HWND hwndLastFocus;
    UINT fSipUp : 1;
    UINT fSipOnDeactivation : 1;
    UINT fActive : 1;
    UINT fReserved : 29;
};

// Keeps the focus across activation only; there is no input panel to show or hide.
BOOL SHHandleWMActivate(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info, DWORD flags);
// There is no input panel to follow: it only checks the record.
BOOL SHHandleWMSettingChange(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info);

// ---- Folder change notifications ---------------------------------------------------------------
#define SHCNE_RENAMEITEM 0x00000001L
#define SHCNE_CREATE 0x00000002L
#define SHCNE_DELETE 0x00000004L
#define SHCNE_MKDIR 0x00000008L
#define SHCNE_RMDIR 0x00000010L
#define SHCNE_UPDATEDIR 0x00001000L
#define SHCNE_UPDATEITEM 0x00002000L

#define SHCNF_PATH 0x0001u

#define WM_FILECHANGEINFO (WM_APP + 0x101u)

struct SHCHANGENOTIFYENTRY {
    DWORD dwEventMask;
    LPWSTR pszWatchDir;
    BOOL fRecursive;
};

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// dwItem1 holds the address of the file's full path, a zero-terminated wide string; dwItem2 is 0.
struct FILECHANGEINFO {
    DWORD cbSize;
    LONG wEventId;
    UINT uFlags;
    DWORD_PTR dwItem1;
    DWORD_PTR dwItem2;
    DWORD dwAttributes;
    FILETIME ftModified;
    DWORD nFileSize;
};

// What lParam of WM_FILECHANGEINFO points to; the window gives it back with SHChangeNotifyFree.
struct FILECHANGENOTIFY {
    DWORD dwRefCount;
    FILECHANGEINFO fci;
};

// One folder per window over inotify, not recursive; which event means what is in user/change_notify.cpp.
BOOL SHChangeNotifyRegister(HWND hwnd, SHCHANGENOTIFYENTRY* entry);
// TRUE also when the window had no watch; notifications already posted stay valid.
BOOL SHChangeNotifyDeregister(HWND hwnd);
void SHChangeNotifyFree(FILECHANGENOTIFY* notification);

// ---- Opening files and addresses -------------------------------------------------------------
// "open" only: the desktop's own viewer, file manager or browser for a path or an address
// (xdg-open, not waited for). Greater than 32 when it started, SE_ERR_NOASSOC when it could not.
#define SE_ERR_NOASSOC 31
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters, LPCWSTR directory, int show);
