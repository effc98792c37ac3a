// SPDX-License-Identifier: GPL-3.0-or-later
// What tests use to watch and drive the platform: the kernel's waits and device folders, message
// boxes and dialogs while they are up, the controls as a user would, the screen's size and a
// window's pixels. Only tests link it (korvalo_platform_testing); the window-system parts run on the
// UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "platform/shell.h"
#include "platform/user.h"

namespace usertest {

// ---- Kernel ------------------------------------------------------------------------------------
// Threads currently blocked in WaitForSingleObject on the object behind h; -1 for a closed handle.
int KernelWaitersOn(HANDLE h);
// Lists serial devices from a made-up sysfs tty folder and device folder instead of /sys/class/tty
// and /dev; nulls go back to the real ones.
void SetSerialDeviceFolders(const char* sysClassTty, const char* devFolder);

// ---- Message boxes -----------------------------------------------------------------------------
struct ShownMessageBox {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT type;
    bool fromUiThread;  // false when MessageBoxW was called on another thread
};
// The one message-box hook. While set, each MessageBoxW runs it while the box is up and closes the
// box with the answer it returns. In a process with windows the real box is up, modal to its owner,
// and the hook runs on the UI thread; without windows, or with BoxDisplay::None, nothing is shown
// and the hook runs on the thread that asked. Without a hook a box waits for the user (or, without
// windows, is printed). An empty function removes it.
enum class BoxDisplay { Real, None };
void SetMessageBoxHook(std::function<int(const ShownMessageBox& box)> hook, BoxDisplay display = BoxDisplay::Real);
// Sets the hook to one that keeps every box and answers it with answer, whileUp (when given) run
// first; forgets the boxes seen before.
void RecordMessageBoxes(int answer, std::function<void(const ShownMessageBox& box)> whileUp = {},
                        BoxDisplay display = BoxDisplay::Real);
// Boxes recorded since RecordMessageBoxes, and the index-th of them (false when there is none).
int MessageBoxesSeen();
bool GetMessageBoxSeen(int index, ShownMessageBox* box);

// ---- Dialogs -----------------------------------------------------------------------------------
// Run each time a modal dialog is up (after WM_INITDIALOG, shown, its loop running), with the dialog.
// A dialog opened from inside the hook runs the hook again for itself. An empty function removes it.
void SetDialogHook(std::function<void(HWND dialog)> hook);

// ---- Reading controls --------------------------------------------------------------------------
// The text a control shows (button caption, static text, edit contents, combo box selection).
std::u16string ControlText(HWND control);
// The lines of a list box or the entries of a combo box, in their order.
std::vector<std::u16string> ListLines(HWND control);
// The selected index of a list box or combo box, -1 for none.
int Selection(HWND control);
// The texts of a tree item's children (TVI_ROOT for the top level), in their order.
std::vector<std::u16string> TreeChildren(HWND tree, HTREEITEM parent);
// The texts of the soft keys on a window's menu bar, left to right; empty without a bar.
std::vector<std::u16string> SoftKeys(HWND window);
// The soft-key bar of a top-level window; null without one.
HWND MenuBarOf(HWND window);
// Whether the dialog shows the OK button in its caption.
bool HasCaptionOk(HWND dialog);

// ---- Acting as the user ------------------------------------------------------------------------
// Clicks a button widget (the parent gets WM_COMMAND with BN_CLICKED); false when disabled or hidden.
bool ClickButton(HWND button);
// Clicks the dialog's control with that id.
bool ClickDlgButton(HWND dialog, int id);
// Sends WM_COMMAND (notification 0) with the id to the window, as a menu or soft key would.
LRESULT SendCommand(HWND window, int id);
// Replaces the text of an edit or an editable combo box as typing would (the parent gets EN_CHANGE
// or CBN_EDITCHANGE).
bool TypeText(HWND edit, LPCWSTR text);
// Picks an entry of a combo box or list box (the parent gets CBN_SELCHANGE / LBN_SELCHANGE), or
// selects a list view's row.
bool ChooseEntry(HWND control, int index);
// Clicks a tree item's expand button, or collapses it; the parent gets TVN_ITEMEXPANDINGW first.
bool ExpandTreeItem(HWND tree, HTREEITEM item);
bool CollapseTreeItem(HWND tree, HTREEITEM item);
// Clicks a tree item, which selects it.
bool ClickTreeItem(HWND tree, HTREEITEM item);
// Presses the soft key or the pop-up menu item with that command on the window's menu bar.
bool ChooseMenuCommand(HWND window, UINT command);
// Presses the OK button in a dialog's caption.
bool PressCaptionOk(HWND dialog);
// Asks a top-level window to close as the window manager's close button does.
bool PressCloseButton(HWND window);
// Gives a top-level window a new client size as the user dragging its frame does.
bool ResizeAsUser(HWND window, int width, int height);
// Whether the window manager frames the top-level window (its title bar); false for a window the
// layer draws alone.
bool HasWindowManagerFrame(HWND window);
// Presses and releases a key on the window's focused widget (virtual key, with Ctrl / Shift held).
bool PressKey(HWND window, int virtualKey, bool control, bool shift = false);

// ---- Running -----------------------------------------------------------------------------------
// Dispatches posted messages and Qt events until done() is true or timeoutMs has passed.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);

// ---- Screen ------------------------------------------------------------------------------------
// Makes the screen this size: GetSystemMetrics reports it and full-screen dialogs are resized to it
// with WM_SIZE, as when the real screen turns.
void SetScreenSize(int width, int height);
// Back to the size of the real screen.
void ResetScreenSize();

// ---- Pixels ------------------------------------------------------------------------------------
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;  // 0xRRGGBB, row by row
    std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};
// The window's client area as it shows on screen, its children included.
Pixels GrabWindow(HWND hwnd);
// A list view's cell as it shows on screen, its row scrolled into view; empty for no such cell.
Pixels GrabListCell(HWND list, int row, int column);
// The whole window (its caption and menu bar too) saved as a PNG file; false when not written.
bool SaveWindowPng(HWND hwnd, const char* path);

}  // namespace usertest
