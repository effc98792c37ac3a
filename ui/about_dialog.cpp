// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/about_dialog.h"

#include "platform/resource.h"
#include "platform/shell.h"
#include "ui/resource_ids.h"
#include "ui/template_layout.h"

namespace {

// Runs a full-screen dialog whose procedure passes each message to a small handler. Initialisation
// sets up the shell's full-screen frame, every WM_SIZE lays the controls out again for the
// screen's present shape, and destruction frees the icon the last layout left. OK and WM_CLOSE
// both end the dialog, with different results.
BOOL OnInitDialog(HWND dialog)
{
    SHINITDLGINFO init{};
    init.dwMask = SHIDIM_FLAGS;
    init.hDlg = dialog;
    init.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN | SHIDIF_EMPTYMENU;
    SHInitDialog(&init);
    return TRUE;
}

BOOL OnCommand(HWND dialog, WORD command)
{
    if (command != IDOK)
        return FALSE;
    EndDialog(dialog, IDOK);
    return TRUE;
}

// A square screen counts as landscape.
void OnSize(HWND dialog)
{
    // The screen is measured, not the dialog: 480 by 640 takes IDD_ABOUT, 640 by 480 takes
    // IDD_ABOUT_WIDE.
    int width = GetSystemMetrics(SM_CXSCREEN);
    int height = GetSystemMetrics(SM_CYSCREEN);
    WORD layout = height > width ? IDD_ABOUT : IDD_ABOUT_WIDE;
    ApplyTemplateLayout(GetModuleHandleW(nullptr), dialog, MAKEINTRESOURCEW(layout));
}

// The relayout loads a new icon each time and the control does not free it; the last one is ours.
void OnDestroy(HWND dialog)
{
    if (auto icon = reinterpret_cast<HICON>(SendDlgItemMessageW(dialog, IDC_ABOUT_ICON, STM_GETIMAGE, IMAGE_ICON, 0)))
        DestroyIcon(icon);
}
}  // namespace

INT_PTR AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog(dialog);
    case WM_COMMAND:
        return OnCommand(dialog, LOWORD(wParam));
    case WM_CLOSE:
        // The result differs from IDOK, so the caller can tell how the dialog ended.
        EndDialog(dialog, WM_CLOSE);
        return TRUE;
    case WM_SIZE:
        OnSize(dialog);
        return FALSE;
    case WM_DESTROY:
        OnDestroy(dialog);
        return FALSE;
    }
    return FALSE;
}
