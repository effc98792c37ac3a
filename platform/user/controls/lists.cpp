// SPDX-License-Identifier: GPL-3.0-or-later
// The lines of list boxes and combo boxes: one engine, each class giving its own message codes.
#include "platform/user/controls/controls.h"
#include "platform/user/view.h"

namespace layer {
namespace {

// Where a new line goes: sorted lists keep the order without case, the others append.
std::size_t InsertLine(Window& w, std::size_t at, std::u16string text, bool sorted)
{
    // The caller's position is ignored here. Equal texts go after those already present: "b" added
    // to {"A", "B", "c"} gets index 2.
    if (sorted) {
        at = 0;
        while (at < w.lines.size() && _wcsicmp(w.lines[at].c_str(), text.c_str()) <= 0)
            ++at;
    }
    w.lines.insert(w.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(text));
    // Moves the selection along with its line when the new one lands at or before it.
    if (w.selection >= static_cast<int>(at))
        ++w.selection;
    view::LineInserted(w, static_cast<int>(at));
    return at;
}

}  // namespace

void SelectionAfterRemoved(Window& w, int index)
{
    if (w.selection == index)
        w.selection = -1;
    else if (w.selection > index)
        --w.selection;
}

// The codes are run-time values from the class's table, so they are compared in a chain of ifs; a
// switch would need constants.
bool ListMessage(Window& w, const ListCodes& codes, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const bool sorted = (w.style & codes.sortStyle) != 0;
    const LRESULT err = codes.error;
    const int count = static_cast<int>(w.lines.size());
    // The low 32 bits are read as signed, so -1 is recognised whether or not the caller widened it
    // with its sign.
    const int index = static_cast<int>(static_cast<LONG>(wParam));
    // Read on demand, because lParam is a string to read only for the add and insert messages; for
    // getText it is the buffer to fill.
    const auto text = [&] { return Text(reinterpret_cast<LPCWSTR>(lParam)); };
    const bool valid = index >= 0 && index < count;

    if (message == codes.addString) {
        *result = static_cast<LRESULT>(InsertLine(w, w.lines.size(), text(), sorted));
    } else if (message == codes.insertString) {
        // Both -1 and the count append. The position asked for is kept even in a list with the
        // sort style.
        if (index < -1 || index > count)
            *result = err;
        else
            *result = static_cast<LRESULT>(
                InsertLine(w, index == -1 ? w.lines.size() : static_cast<std::size_t>(index), text(), false));
    } else if (message == codes.deleteString) {
        if (!valid) {
            *result = err;
        } else {
            w.lines.erase(w.lines.begin() + index);
            SelectionAfterRemoved(w, index);
            view::LineRemoved(w, index);
            *result = static_cast<LRESULT>(w.lines.size());
        }
    } else if (message == codes.resetContent) {
        w.lines.clear();
        w.selection = -1;
        view::Lines(w);
        *result = 0;
    } else if (message == codes.getCount) {
        *result = count;
    } else if (message == codes.getCurSel) {
        *result = w.selection;
    } else if (message == codes.setCurSel) {
        // An invalid index, -1 included, clears the selection and still returns the error code.
        w.selection = valid ? index : -1;
        view::Selection(w);
        *result = valid ? index : err;
    } else if (message == codes.getText) {
        // The caller's buffer holds the whole line, as the message's contract says.
        if (!valid || lParam == 0) {
            *result = err;
        } else {
            const std::u16string& line = w.lines[static_cast<std::size_t>(index)];
            *result = CopyOut(line, reinterpret_cast<LPWSTR>(lParam), line.size() + 1);
        }
    } else if (message == codes.getTextLen) {
        *result = valid ? static_cast<LRESULT>(w.lines[static_cast<std::size_t>(index)].size()) : err;
    } else {
        // ControlProc then passes the message to DefWindowProcW.
        return false;
    }
    return true;
}


void UserPicked(HWND control, int index)
{
    Window* w = FindQuiet(control);
    // ComboBoxPicked indexes the lines without an upper check, so the range is enforced here; -1
    // passes and means no line.
    if (w == nullptr || index < -1 || index >= static_cast<int>(w->lines.size()))
        return;
    if (w->kind == Kind::ListBox)
        ListBoxPicked(*w, index);
    else
        ComboBoxPicked(*w, index);
}

}  // namespace layer
