// SPDX-License-Identifier: GPL-3.0-or-later
// How the layer's records are shown: the Qt side implements these, the layer calls them after it
// has changed a record. Nothing here decides what a message means.
#pragma once

#include <functional>
#include <string>

#include "platform/user/layer.h"

namespace view {

// The Qt application, created on first use; installs the message box and the queue's wake.
void EnsureApplication();
bool OnUiThread();
// The handheld's look once the screen is the handheld's (small, or the whole screen asked for); a
// desktop keeps its own style, font and palette.
void FollowScreen();

// Waits for Qt events (or a posted message's wake) and handles them; no waiting when wait is false.
void ProcessEvents(bool wait);
// Makes a waiting ProcessEvents return; any thread.
void Wake();
// Deletes widgets of destroyed windows, once no Qt callback is running.
void CollectGarbage();

void Create(layer::Window& w);
void Destroy(layer::Window& w);
void Geometry(layer::Window& w);  // rect, caption or menu bar changed
void Visibility(layer::Window& w);
void Enabled(layer::Window& w);
void Text(layer::Window& w);
void Lines(layer::Window& w);  // list box or combo box lines and selection, all anew
void LineInserted(layer::Window& w, int at);  // one line more at at, and the selection
void LineRemoved(layer::Window& w, int at);  // the line at at gone, and the selection
void ScrollTo(layer::Window& w, int line);  // a list box's line at the top of its view
int TopLine(layer::Window& w);  // the list box's line at the top of its view, 0 when none is shown
void Selection(layer::Window& w);
void Image(layer::Window& w);
void Scroll(layer::Window& w);
void TreeReset(layer::Window& w);  // the whole tree again
void TreeItemChanged(layer::Window& w, HTREEITEM item);
void TreeSelection(layer::Window& w);
void ListColumns(layer::Window& w);  // a list view's columns and every row again
void ListRowChanged(layer::Window& w, int row, bool inserted);
void ListRowRemoved(layer::Window& w, int row);  // and the selection
void ListSelection(layer::Window& w);
void ListEnsureVisible(layer::Window& w, int row);
// A top-level window's rectangle when it is not maximised.
RECT NormalRect(const layer::Window& w);
void ToolTip(layer::Window& w, const std::u16string& text);
void MenuBar(layer::Window& w);
void Focus(layer::Window& w);
void Raise(layer::Window& w);
void Repaint(layer::Window& w, const RECT* rect);
void EditLimit(layer::Window& w);
void DialogFont(layer::Window& w, const std::u16string& face, int pointSize);

// The average character width and the height of a dialog font, in pixels.
void DialogBaseUnits(const std::u16string& face, int pointSize, int* baseX, int* baseY);
// The height of a caption and of a menu bar.
int CaptionHeight();
int MenuBarHeight();
int DesktopMenuBarHeight();
// Shows a pop-up menu at x, y on the screen (-1, -1: at the pointer) until the user picks or leaves;
// the command picked, 0 for none.
UINT TrackMenu(const std::vector<layer::MenuEntry>& items, int x, int y);
// The real screen's size.
void ScreenSize(int* width, int* height);

// Calls readable on the UI thread whenever fd has data; the returned token ends it.
void* WatchReadable(int fd, std::function<void()> readable);
void StopWatching(void* token);

}  // namespace view
