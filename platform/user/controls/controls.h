// SPDX-License-Identifier: GPL-3.0-or-later
// The controls' window procedures, one file a class; each takes the messages of its class over the
// control's state in its window record and says whether the message was one.
#pragma once

#include <string>

#include "platform/user/layer.h"

namespace layer {

// WM_COMMAND with the notification code to the control's parent.
void Notify(Window& w, WORD code);
// The selection once the line or row at index has gone: none when it was that one, else moved up with
// its own.
void SelectionAfterRemoved(Window& w, int index);

bool ButtonMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool StaticMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool EditMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool ListBoxMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool ComboBoxMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool ScrollBarMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool ProgressMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool TreeMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
bool ListViewMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

// ---- The lines of list boxes and combo boxes ---------------------------------------------------
// The codes one class gives the same list messages.
struct ListCodes {
    UINT addString;
    UINT insertString;
    UINT deleteString;
    UINT resetContent;
    UINT getCount;
    UINT getCurSel;
    UINT setCurSel;
    UINT getText;
    UINT getTextLen;
    LRESULT error;
    DWORD sortStyle;
};
bool ListMessage(Window& w, const ListCodes& codes, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// The user picked a line (index checked).
void ListBoxPicked(Window& w, int index);
void ComboBoxPicked(Window& w, int index);

}  // namespace layer
