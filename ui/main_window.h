// SPDX-License-Identifier: GPL-3.0-or-later
// The program's entry point and its one top-level window: the Start/Stop button, the status line
// and the list of per-photo results.
#pragma once

#include "platform/user.h"

// When set, called when capturing has ended and the button reads "Start" again (a run without a
// display, where nobody can press it, ends then).
extern void (*CaptureEnded)(HWND mainWindow);
// When set, called when the fix is lost or comes back, with the position as the status line says it.
extern void (*FixChanged)(bool valid, LPCWSTR position);

// Saves the settings record; when that fails, says why on standard error and returns 1 (else 0), the
// exit code a run then ends with.
int SaveSettings();
// Runs the program; "--start" as the command line presses Start once the window is shown.
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPWSTR commandLine, int showCommand);
// TRUE when the main window exists and is shown; FALSE when another copy runs or creation failed.
BOOL CreateMainWindow(HINSTANCE instance, int showCommand);
// The message loop until WM_QUIT, accelerators translated for the main window; returns the exit code.
int RunMessageLoop();
// The class atom, 0 on failure.
ATOM RegisterMainWindowClass(HINSTANCE instance, LPCWSTR className);
LRESULT MainWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Draws the status band in green with a fix, in red without.
void PaintStatusLine(HWND window, HDC dc);
