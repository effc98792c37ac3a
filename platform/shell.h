// The handheld shell's calls, offered on Qt 6 and inotify: the soft-key menu bar, full-screen
// dialogs, activation and setting-change handling, and folder change notifications. UI thread only.
// Each declaration says in one line what it does here.
#pragma once

#include "platform/user.h"

// A caption button that sends WM_COMMAND IDOK to the dialog.
#define WS_EX_CAPTIONOKBTN 0x80000000u

// ---- Extra controls ----------------------------------------------------------------------------
// Nothing to register here: every control class is built in. Always TRUE.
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

// Builds a soft-key bar from RT_MENU nToolBarId (SHCMBF_HMENU): each top-level plain item is a key
// that sends WM_COMMAND to the parent, each pop-up opens its menu. The bar sits right below the
// parent's rectangle and follows it; the parent keeps its size. hwndMB gets the bar, which
// DestroyWindow removes.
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

// SHIDIF_SIZEDLGFULLSCREEN (or SHIDIF_SIZEDLG): sizes the dialog to the screen now and at every
// change of the screen's size or orientation, each time with WM_SIZE. SHIDIF_DONEBUTTON: the caption
// OK button. The other flags have nothing to do here.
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

// Keeps the focus across activation: remembers the focused window on deactivation and gives it back
// on activation. FALSE for a record of the wrong size.
BOOL SHHandleWMActivate(HWND hwnd, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info, DWORD flags);
// There is no input panel to follow; checks the record and returns TRUE.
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

// Watches one folder (not its subfolders) for hwnd over inotify, replacing the window's previous
// watch: a file created is SHCNE_CREATE, a file closed after writing SHCNE_UPDATEITEM, a file moved
// into the folder SHCNE_CREATE then SHCNE_UPDATEITEM; each event of dwEventMask is posted to hwnd as
// WM_FILECHANGEINFO with the path folder + "/" + name (one that would not fit 511 units is not
// reported); when the kernel drops events, SHCNE_UPDATEDIR with the folder's path. Folders made
// inside are not reported. With SHCNE_RMDIR in the mask, the watched folder itself going (removed,
// moved away, its file system unmounted) is posted once as SHCNE_RMDIR with the folder's path.
// fRecursive is not supported (FALSE). FALSE when the folder cannot be watched.
BOOL SHChangeNotifyRegister(HWND hwnd, SHCHANGENOTIFYENTRY* entry);
// Ends the window's watch; TRUE also when it had none. Notifications already posted stay valid.
BOOL SHChangeNotifyDeregister(HWND hwnd);
// Frees a notification; null is accepted.
void SHChangeNotifyFree(FILECHANGENOTIFY* notification);
