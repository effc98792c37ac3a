// SPDX-License-Identifier: GPL-3.0-or-later
// The combo box: the lines under the CB_ codes; a drop-down list shows its selected entry as its text.
#include "platform/user/controls/controls.h"

namespace layer {
namespace {

constexpr ListCodes ComboBoxCodes{CB_ADDSTRING, CB_INSERTSTRING, CB_DELETESTRING, CB_RESETCONTENT, CB_GETCOUNT,
                                  CB_GETCURSEL, CB_SETCURSEL,    CB_GETLBTEXT,    CB_GETLBTEXTLEN, CB_ERR,
                                  CBS_SORT};

// A combo box with an edit of its own (CBS_DROPDOWN), not a drop-down list.
bool IsDropDown(const Window& w)
{
    return (w.style & CBS_DROPDOWNLIST) == CBS_DROPDOWN;
}

}  // namespace

bool ComboBoxMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const bool dropDownList = (w.style & CBS_DROPDOWNLIST) == CBS_DROPDOWNLIST;
    if (dropDownList && (message == WM_GETTEXT || message == WM_GETTEXTLENGTH)) {
        const std::u16string shown =
            w.selection >= 0 ? w.lines[static_cast<std::size_t>(w.selection)] : std::u16string();
        *result = message == WM_GETTEXTLENGTH ? static_cast<LRESULT>(shown.size())
                                              : CopyOut(shown, reinterpret_cast<LPWSTR>(lParam), wParam);
        return true;
    }
    if (!ListMessage(w, ComboBoxCodes, message, wParam, lParam, result))
        return false;
    // A drop-down's edit shows the entry chosen, or nothing.
    if (message == CB_SETCURSEL && IsDropDown(w))
        w.text = w.selection >= 0 ? w.lines[static_cast<std::size_t>(w.selection)] : std::u16string();
    return true;
}

void ComboBoxPicked(Window& w, int index)
{
    if (w.selection == index)
        return;
    w.selection = index;
    if (IsDropDown(w) && index >= 0)
        w.text = w.lines[static_cast<std::size_t>(index)];
    Notify(w, CBN_SELCHANGE);
}

}  // namespace layer
