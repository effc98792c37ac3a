// SPDX-License-Identifier: GPL-3.0-or-later
// The progress bar: a range and a position in it, set by the owner alone.
#include <algorithm>

#include "platform/user/controls/controls.h"
#include "platform/user/view.h"

namespace layer {

bool ProgressMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case PBM_SETRANGE32:
        *result = MAKELPARAM(w.scrollMin, w.scrollMax);
        w.scrollMin = static_cast<int>(static_cast<LONG>(wParam));
        w.scrollMax = std::max(w.scrollMin, static_cast<int>(lParam));
        w.scrollPos = std::clamp(w.scrollPos, w.scrollMin, w.scrollMax);
        view::Scroll(w);
        return true;
    case PBM_SETPOS:
        *result = w.scrollPos;
        w.scrollPos = std::clamp(static_cast<int>(static_cast<LONG>(wParam)), w.scrollMin, w.scrollMax);
        view::Scroll(w);
        return true;
    case PBM_GETPOS:
        *result = w.scrollPos;
        return true;
    default:
        return false;
    }
}

}  // namespace layer
