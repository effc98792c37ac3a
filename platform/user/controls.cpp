// The controls' window procedure: the messages every control takes, then those of its class
// (controls/). The widgets show the state and report the user's input through User*().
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
    switch (message) {
    case WM_CREATE:
        return 0;
    case WM_SETTEXT:
        w->text = Text(reinterpret_cast<LPCWSTR>(lParam));
        view::Text(*w);
        return TRUE;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
        const std::u16string shown = w->kind == Kind::ComboBox ? ComboBoxText(*w) : w->text;
        if (message == WM_GETTEXTLENGTH)
            return static_cast<LRESULT>(shown.size());
        return CopyOut(shown, reinterpret_cast<LPWSTR>(lParam), wParam);
    }
    default:
        break;
    }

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
    case Kind::Tree:
        classMessage = TreeMessage;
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
