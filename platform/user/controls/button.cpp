// SPDX-License-Identifier: GPL-3.0-or-later
// The push button: BM_CLICK and the user's click are the same BN_CLICKED to the parent.
#include "platform/user/controls/controls.h"

namespace layer {

bool ButtonMessage(Window& w, UINT message, WPARAM, LPARAM, LRESULT* result)
{
    if (message != BM_CLICK)
        return false;
    UserClicked(w.handle);
    *result = 0;
    return true;
}

void UserClicked(HWND button)
{
    Window* w = FindQuiet(button);
    if (w == nullptr || !IsEffectivelyEnabled(*w) || !IsShown(*w))
        return;
    Notify(*w, BN_CLICKED);
}

}  // namespace layer
