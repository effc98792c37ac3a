// The settings dialog (template IDD_SETTINGS): the port, the speed and the two folders of Config,
// changed in memory at OK only.
#pragma once

#include "platform/user.h"

INT_PTR SettingsDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
