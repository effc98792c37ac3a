// SPDX-License-Identifier: GPL-3.0-or-later
// The static control: text, or an icon or bitmap that it frees when the dialog builder loaded it.
#include "platform/user/controls/controls.h"
#include "platform/user/view.h"

namespace layer {
namespace {

// STM_SETIMAGE and STM_SETICON: the image before; a type a static cannot show changes nothing.
LRESULT SetImage(Window& w, UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool bitmap = message == STM_SETIMAGE && wParam == IMAGE_BITMAP;
    if (message == STM_SETIMAGE && wParam != IMAGE_ICON && !bitmap)
        return 0;
    const HGDIOBJ handle =
        message == STM_SETICON ? reinterpret_cast<HGDIOBJ>(wParam) : reinterpret_cast<HGDIOBJ>(lParam);
    LRESULT old;
    if (bitmap) {
        old = reinterpret_cast<LRESULT>(w.bitmap);
        w.bitmap = static_cast<HBITMAP>(handle);
    } else {
        old = reinterpret_cast<LRESULT>(w.image);
        w.image = static_cast<HICON>(handle);
    }
    view::Image(w);
    return old;
}

}  // namespace

bool StaticMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case WM_DESTROY:
        if (w.ownIcon != nullptr && w.image == w.ownIcon)
            DestroyIcon(w.ownIcon);
        if (w.ownBitmap != nullptr && w.bitmap == w.ownBitmap)
            DeleteObject(w.ownBitmap);
        *result = 0;
        return true;
    case STM_SETIMAGE:
    case STM_SETICON:
        *result = SetImage(w, message, wParam, lParam);
        return true;
    case STM_GETIMAGE:
        *result = wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(w.bitmap)
                  : wParam == IMAGE_ICON ? reinterpret_cast<LRESULT>(w.image)
                                         : 0;
        return true;
    case STM_GETICON:
        *result = reinterpret_cast<LRESULT>(w.image);
        return true;
    default:
        return false;
    }
}

}  // namespace layer
