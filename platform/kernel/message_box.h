// Where the window system plugs in the real message box.
#pragma once

#include "platform/kernel.h"

// Shows every later MessageBoxW (on whatever thread calls it) and returns the button pressed; null
// goes back to printing on standard error.
void SetMessageBoxPresenter(int (*presenter)(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type));
