// The combo box: the lines under the CB_ codes; a drop-down list shows its selected entry as its text.
#include "platform/user/controls/controls.h"

namespace layer {
namespace {

constexpr ListCodes ComboBoxCodes{CB_ADDSTRING, CB_INSERTSTRING, CB_DELETESTRING, CB_RESETCONTENT, CB_GETCOUNT,
                                  CB_GETCURSEL, CB_SETCURSEL,    CB_GETLBTEXT,    CB_GETLBTEXTLEN, CB_ERR,
                                  CBS_SORT};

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
    return ListMessage(w, ComboBoxCodes, message, wParam, lParam, result);
}

void ComboBoxPicked(Window& w, int index)
{
    if (w.selection == index)
        return;
    w.selection = index;
    Notify(w, CBN_SELCHANGE);
}

}  // namespace layer
