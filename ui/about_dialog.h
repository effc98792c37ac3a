// SPDX-License-Identifier: GPL-3.0-or-later
// The About dialog, full screen in the portrait (IDD_ABOUT) or landscape (IDD_ABOUT_WIDE) layout.
#pragma once

#include "platform/user.h"

INT_PTR AboutDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
