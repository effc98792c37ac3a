// SPDX-License-Identifier: GPL-3.0-or-later
// Where the window system plugs in the real message box.
#pragma once

#include "platform/kernel.h"

using MessageBoxPresenter = int (*)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);

// Shows every later MessageBoxW (on whatever thread calls it) and returns the button pressed; null
// goes back to printing on standard error. Returns the presenter it replaces, so that one presenter
// can hand boxes on to another.
MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter);
