// SPDX-License-Identifier: GPL-3.0-or-later
// The window layer's own calls: a handheld's screen on a desktop's, and whether there is a display.
#pragma once

#include <string>
#include <vector>

#include "platform/user.h"

namespace platform {

// TRUE: the main window fills the screen as on the handheld, however large the screen (--fullscreen).
void SetWholeScreen(BOOL whole);
// Whether there is a display to show windows on, asked before the first window: a Qt platform named
// in QT_QPA_PLATFORM, a Wayland display named in WAYLAND_DISPLAY, or an X display named in DISPLAY
// that accepts a connection.
bool DisplayAvailable();
// Whether the main window is a desktop program's window rather than the handheld's whole screen.
bool OnDesktop();
// The text shown while the pointer rests on the window's client area; empty for none.
void SetToolTip(HWND hwnd, LPCWSTR text);
// The desktop's own folder chooser (through its portal where there is one) over owner, starting at
// start, or at the Pictures folder when start is empty; FALSE when the user cancelled.
BOOL ChooseFolder(HWND owner, LPCWSTR title, LPCWSTR start, LPWSTR chosen, DWORD cch);
// The desktop's own file chooser over owner, starting at start (the Pictures folder when empty),
// showing the files filter names (Qt's form: "GPX tracks (*.gpx)"); one file, or several with many.
// FALSE when the user cancelled.
BOOL ChooseFiles(HWND owner, LPCWSTR title, LPCWSTR start, LPCWSTR filter, BOOL many,
                 std::vector<std::u16string>* chosen);
// Puts the text on the desktop's clipboard.
BOOL CopyTextToClipboard(LPCWSTR text);

} // namespace platform
