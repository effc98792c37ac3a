// SPDX-License-Identifier: GPL-3.0-or-later
// The controls' window procedure: the messages of the control's class (controls/), then those every
// window takes (text, painting), and the shell's call that readies them. The widgets show the state
// and report the user's input through User*().
#include "platform/shell.h"
#include "platform/user/controls/controls.h"
#include "platform/user/view.h"

namespace layer {

void Notify(Window& w, WORD code)
{
    if (w.child && w.parent != nullptr)
        SendMessageW(w.parent, WM_COMMAND, MAKEWPARAM(w.id, code), reinterpret_cast<LPARAM>(w.handle));
}

LRESULT ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = Find(hwnd);
    if (w == nullptr)
        return 0;
    if (message == WM_CREATE)
        return 0;
    bool (*classMessage)(Window&, UINT, WPARAM, LPARAM, LRESULT*) = nullptr;
    switch (w->kind) {
    case Kind::Button:
        classMessage = ButtonMessage;
        break;
    case Kind::Static:
        classMessage = StaticMessage;
        break;
    case Kind::Edit:
        classMessage = EditMessage;
        break;
    case Kind::ListBox:
        classMessage = ListBoxMessage;
        break;
    case Kind::ComboBox:
        classMessage = ComboBoxMessage;
        break;
    case Kind::ScrollBar:
        classMessage = ScrollBarMessage;
        break;
    case Kind::Progress:
        classMessage = ProgressMessage;
        break;
    case Kind::Tree:
        classMessage = TreeMessage;
        break;
    case Kind::ListView:
        classMessage = ListViewMessage;
        break;
    default:
        break;
    }
    LRESULT result = 0;
    if (classMessage != nullptr && classMessage(*w, message, wParam, lParam, &result))
        return result;
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace layer

BOOL SHInitExtraControls()
{
    layer::EnsureReady();
    return TRUE;
}
