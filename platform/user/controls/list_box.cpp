// SPDX-License-Identifier: GPL-3.0-or-later
// The list box: the lines under the LB_ codes; LBS_NOSEL keeps it without a selection.
#include "platform/user/controls/controls.h"
#include "platform/user/view.h"

namespace layer {
namespace {

// Messages with list box rules of their own are answered first; the rest go to ListMessage with
// this table, whose order must follow the fields of ListCodes. A user's pick comes in through
// ListBoxPicked, which stores it and tells the parent.
constexpr ListCodes ListBoxCodes{LB_ADDSTRING, LB_INSERTSTRING, LB_DELETESTRING, LB_RESETCONTENT, LB_GETCOUNT,
                                 LB_GETCURSEL,  LB_SETCURSEL,    LB_GETTEXT,      LB_GETTEXTLEN,   LB_ERR,
                                 LBS_SORT};

}  // namespace

bool ListBoxMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (message == LB_SETCURSEL && (w.style & LBS_NOSEL) != 0) {
        *result = LB_ERR;
        return true;
    }
    if (message == LB_SETTOPINDEX) {
        const int index = static_cast<int>(static_cast<LONG>(wParam));
        const bool valid = index >= 0 && index < static_cast<int>(w.lines.size());
        if (valid)
            view::ScrollTo(w, index);
        *result = valid ? 0 : LB_ERR;
        return true;
    }
    if (message == LB_GETTOPINDEX) {
        *result = view::TopLine(w);
        return true;
    }
    return ListMessage(w, ListBoxCodes, message, wParam, lParam, result);
}

void ListBoxPicked(Window& w, int index)
{
    // The stored selection stays as it was, and the view is called so that the display follows it
    // again.
    if ((w.style & LBS_NOSEL) != 0) {
        view::Selection(w);
        return;
    }
    // Picking the selected line again changes nothing, so the parent hears only of real changes,
    // and only with LBS_NOTIFY.
    if (w.selection == index)
        return;
    w.selection = index;
    if ((w.style & LBS_NOTIFY) != 0)
        Notify(w, LBN_SELCHANGE);
}

}  // namespace layer
