// SPDX-License-Identifier: GPL-3.0-or-later
// The scroll bar: range and position; the user's scrolling goes to the owner, which moves the thumb.
#include <algorithm>

#include "platform/user/controls/controls.h"
#include "platform/user/view.h"

namespace layer {

bool ScrollBarMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case SBM_SETRANGE:
        *result = w.scrollPos;
        w.scrollMin = static_cast<int>(static_cast<LONG>(wParam));
        w.scrollMax = std::max(w.scrollMin, static_cast<int>(lParam));
        w.scrollPos = std::clamp(w.scrollPos, w.scrollMin, w.scrollMax);
        view::Scroll(w);
        return true;
    case SBM_GETRANGE:
        if (wParam != 0)
            *reinterpret_cast<int*>(wParam) = w.scrollMin;
        if (lParam != 0)
            *reinterpret_cast<int*>(lParam) = w.scrollMax;
        *result = 0;
        return true;
    case SBM_SETPOS:
        *result = w.scrollPos;
        w.scrollPos = std::clamp(static_cast<int>(static_cast<LONG>(wParam)), w.scrollMin, w.scrollMax);
        view::Scroll(w);
        return true;
    case SBM_GETPOS:
        *result = w.scrollPos;
        return true;
    default:
        return false;
    }
}

void UserScrolled(HWND scrollBar, int code, int pos)
{
    Window* w = FindQuiet(scrollBar);
    if (w == nullptr)
        return;
    const UINT message = (w->style & SBS_VERT) != 0 ? WM_VSCROLL : WM_HSCROLL;
    if (w->parent != nullptr)
        SendMessageW(w->parent, message, MAKEWPARAM(code, pos), reinterpret_cast<LPARAM>(scrollBar));
    // The bar shows the position its owner sets, as the thumb does not move by itself.
    if ((w = FindQuiet(scrollBar)) != nullptr)
        view::Scroll(*w);
}

}  // namespace layer
