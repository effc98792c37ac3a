// SPDX-License-Identifier: GPL-3.0-or-later
// Dialogs the shell sizes to the screen (less their menu bar) whenever the screen changes, and the OK
// button in their caption.
#include <algorithm>

#include "platform/user/layer.h"
#include "platform/user/view.h"

namespace layer {

void FitToScreen(Window& w)
{
    int barHeight = 0;
    if (Window* bar = FindQuiet(w.menuBar))
        barHeight = bar->rect.bottom - bar->rect.top;
    const RECT screen = ScreenRect();
    // With a screen from 0 to 320 and a bar 26 high, the bottom is 294; max keeps it from rising
    // above the top when the bar is taller than the screen. The forced size sends WM_SIZE even
    // when nothing changed.
    SetRect(w, RECT{screen.left, screen.top, screen.right, std::max(screen.top, screen.bottom - barHeight)}, true);
}

void ScreenChanged()
{
    // Works on a copied list of handles and looks each up again, because a WM_SIZE handler may
    // destroy windows during the loop.
    for (HWND hwnd : AllWindows()) {
        Window* w = FindQuiet(hwnd);
        if (w != nullptr && w->dialog && w->dialog->fullScreen && !w->destroying)
            FitToScreen(*w);
    }
}

void CaptionOkPressed(HWND hwnd)
{
    Window* w = FindQuiet(hwnd);
    if (w != nullptr && w->captionOk && IsEffectivelyEnabled(*w))
        SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

}  // namespace layer

using namespace layer;

BOOL SHInitDialog(SHINITDLGINFO* info)
{
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Window* w = Find(info->hDlg);
    if (w == nullptr || !w->dialog)
        return FALSE;
    // Without SHIDIM_FLAGS the caller has not filled dwFlags, so it is not read.
    if ((info->dwMask & SHIDIM_FLAGS) == 0)
        return TRUE;
    if ((info->dwFlags & SHIDIF_DONEBUTTON) != 0 && !w->captionOk) {
        w->captionOk = true;
        view::Geometry(*w);
    }
    if ((info->dwFlags & (SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIZEDLG)) != 0) {
        // Lets ScreenChanged refit the dialog later.
        w->dialog->fullScreen = true;
        FitToScreen(*w);
    }
    return TRUE;
}
