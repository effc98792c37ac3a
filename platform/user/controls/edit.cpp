// SPDX-License-Identifier: GPL-3.0-or-later
// The single-line edit: its text and limit; the user's typing is EN_CHANGE to the parent (a
// drop-down combo box's edit: CBN_EDITCHANGE).
#include "platform/user/controls/controls.h"
#include "platform/user/view.h"

namespace layer {

bool EditMessage(Window& w, UINT message, WPARAM wParam, LPARAM, LRESULT* result)
{
    if (message != EM_LIMITTEXT)
        return false;
    w.textLimit = wParam == 0 ? 0x7FFFFFFEu : static_cast<std::size_t>(wParam);
    view::EditLimit(w);
    *result = 0;
    return true;
}

void UserEdited(HWND edit, const std::u16string& text)
{
    Window* w = FindQuiet(edit);
    if (w == nullptr || w->text == text)
        return;
    w->text = text;
    Notify(*w, w->kind == Kind::ComboBox ? CBN_EDITCHANGE : EN_CHANGE);
}

}  // namespace layer
