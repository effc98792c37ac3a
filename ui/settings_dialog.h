// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialog (template IDD_SETTINGS): the port, the speed, the two folders, which photos
// are tagged and the sidecar's name of Config, changed in memory at OK only.
#pragma once

#include "platform/user.h"

INT_PTR SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// The checks of OK: both folders (~/ expanded in place) exist, the destination takes files (a
// missing one is made when the user agrees) and they are not one folder. 1 when they pass; else a
// box owned by dialog has said why.
int CheckFolders(HWND dialog, LPWSTR source, LPWSTR destination);
