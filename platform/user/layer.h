// SPDX-License-Identifier: GPL-3.0-or-later
// The window system's own records: what a window is and what each message means is kept here,
// free of Qt. view.h is how these records are shown.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/resource/menu_resource.h"
#include "platform/shell.h"
#include "platform/user.h"

namespace layer {

enum class Kind { Custom, Dialog, Button, Static, Edit, ListBox, ComboBox, ScrollBar, Progress, Tree, ListView, MenuBar, Remote };

struct WindowClass {
    std::u16string name;
    ATOM atom = 0;
    Kind kind = Kind::Custom;
    WNDPROC proc = nullptr;
    UINT style = 0;
    HBRUSH background = nullptr;
    HICON icon = nullptr;
    HINSTANCE instance = nullptr;
    int windows = 0;
};

struct TreeItem {
    HTREEITEM handle = nullptr;
    HTREEITEM parent = nullptr;  // null for a top-level item
    std::u16string text;
    int cChildren = 0;
    LPARAM param = 0;
    UINT state = 0;
    std::vector<HTREEITEM> children;
};

using MenuEntry = MenuItem;

// One row of a list view: a text per column, the image list's icon and the caller's value.
struct ListRow {
    std::vector<std::u16string> cells;
    int image = -1;
    LPARAM param = 0;
};

struct DialogState {
    DLGPROC proc = nullptr;
    bool modal = false;
    bool ended = false;
    INT_PTR result = 0;
    int baseX = 0;
    int baseY = 0;
    std::u16string face;
    int pointSize = 0;
    bool fullScreen = false;
};

struct Window {
    HWND handle = nullptr;
    std::shared_ptr<WindowClass> cls;
    Kind kind = Kind::Custom;
    WNDPROC proc = nullptr;
    HWND parent = nullptr;  // a child's parent, or a top-level window's owner
    bool child = false;
    int id = 0;
    DWORD style = 0;  // WS_VISIBLE and WS_DISABLED are the visible and enabled state
    DWORD exStyle = 0;
    RECT rect{};  // a child's relative to its parent's client area, a top-level window's on the screen
    std::u16string text;
    std::vector<HWND> children;
    bool destroying = false;
    bool systemPlaced = false;  // a top-level window made at CW_USEDEFAULT
    bool placed = false;  // ...and then moved by the program to a place of its choosing

    // Painting: the invalid part of the client area.
    bool invalid = false;
    bool erase = false;
    RECT invalidRect{};

    // Frame parts of a top-level window.
    int captionHeight = 0;
    bool captionOk = false;
    HWND menuBar = nullptr;
    HICON icon = nullptr;

    // Control state.
    std::vector<std::u16string> lines;  // list box lines, combo box entries
    int selection = -1;
    std::size_t textLimit = 30000;
    HICON image = nullptr;
    HBITMAP bitmap = nullptr;
    // What the dialog builder loaded for a static; the static frees it unless it was handed back.
    HICON ownIcon = nullptr;
    HBITMAP ownBitmap = nullptr;
    int scrollMin = 0;
    int scrollMax = 100;
    int scrollPos = 0;
    std::map<std::uintptr_t, TreeItem> treeItems;
    std::vector<HTREEITEM> treeRoots;
    HTREEITEM treeCaret = nullptr;
    std::uintptr_t nextTreeItem = 1;
    std::vector<MenuEntry> menu;
    bool menuOnTop = false;  // a desktop window's menu bar, above its client area
    bool maximized = false;

    // List view state.
    std::vector<std::u16string> columns;
    std::vector<int> columnWidths;
    std::vector<ListRow> rows;
    HIMAGELIST imageList = nullptr;

    std::unique_ptr<DialogState> dialog;

    // Another copy's window found by FindWindowW.
    std::u16string remoteClass;
    std::u16string remoteTitle;

    void* view = nullptr;  // owned by view.h's side
};

// Ctrl, Shift and Alt travel in the scan-code byte of a key message's lParam.
constexpr LPARAM KeyControl = 0x01;
constexpr LPARAM KeyShift = 0x02;
constexpr LPARAM KeyAlt = 0x04;

// ---- The table of windows ----------------------------------------------------------------------
// Makes the window system ready on this thread (the first caller is the UI thread).
void EnsureReady();
bool OnUiThread();
// The live window behind a handle; null otherwise (error ERROR_INVALID_WINDOW_HANDLE set).
Window* Find(HWND hwnd);
Window* FindQuiet(HWND hwnd);
// Every live window, in creation order.
std::vector<HWND> AllWindows();
// A new record in the table, its handle assigned.
Window& NewWindow();
void FreeWindow(HWND hwnd);
// The top-level window a window belongs to.
Window* TopLevelOf(Window* w);
bool IsDescendant(HWND ancestor, HWND hwnd);
bool IsShown(const Window& w);  // visible together with every parent
bool IsEffectivelyEnabled(const Window& w);
int ClientWidth(const Window& w);
int ClientHeight(const Window& w);
// The height of a menu bar shown above the client area, 0 when there is none.
int TopMenuHeight(const Window& w);
// The screen position of a window's client origin.
POINT ClientOrigin(const Window& w);

// The built-in or registered class of that name (any case) or atom.
std::shared_ptr<WindowClass> FindClass(LPCWSTR name);

// CreateWindowExW with a step that fills the new record before WM_CREATE.
HWND CreateWindowRecord(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                        int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param,
                        const std::function<void(Window&)>& setup);

// Sets a window's rectangle; WM_SIZE when its size changed (or when forced).
void SetRect(Window& w, const RECT& rect, bool forceSize);
// Makes a top-level window the active one with WM_ACTIVATE to both; raise is false when the window
// system already made it active (asking it again would only echo back).
void Activate(Window* w, bool raise = true);
HWND ActiveWindow();
void NoteFocus(HWND hwnd);

// ---- Painting ----------------------------------------------------------------------------------
void Invalidate(Window& w, const RECT* rect, bool erase);
// The visible invalid window to send WM_PAINT next, or null.
HWND NextInvalid(HWND filter);

// ---- Controls ----------------------------------------------------------------------------------
LRESULT ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Input from the widgets: the user pressed, picked, typed, expanded or selected.
void UserClicked(HWND button);
void UserPicked(HWND control, int index);
void UserEdited(HWND edit, const std::u16string& text);
void UserScrolled(HWND scrollBar, int code, int pos);
// A tree item expanded or collapsed by the user; false when the parent refused it.
bool UserExpanded(HWND tree, HTREEITEM item, bool expand);
void UserSelectedTreeItem(HWND tree, HTREEITEM item);
// A list view row picked (-1: none), activated by a double click, or a context menu asked for at a
// screen point (-1, -1 from the keyboard).
void UserSelectedRow(HWND list, int row);
void UserActivatedRow(HWND list, int row);
void UserAskedContextMenu(HWND hwnd, POINT screen);
TreeItem* FindTreeItem(Window& tree, HTREEITEM item);

// ---- Messages ----------------------------------------------------------------------------------
// Handles pending posted messages and paints; waits for Qt events when nothing is pending and wait
// is set. Returns false once WM_QUIT is pending (it stays pending).
bool PumpOnce(bool wait);
// Queues keyboard input for a window with the Ctrl/Shift/Alt state of the moment.
void PostKey(HWND hwnd, UINT message, int virtualKey, bool control, bool shift, bool alt);

// ---- Dialogs and the screen --------------------------------------------------------------------
LRESULT DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Handles Tab, Enter and Escape pressed in a modal dialog; false for any other message.
bool DialogKey(const MSG& msg, bool shift);
void ScreenChanged();
// Full-screen dialogs take the screen's size (less their menu bar) and get WM_SIZE.
void FitToScreen(Window& w);
// The handheld's screen (screen.cpp): on a desktop the main window's area, else the whole screen.
bool OnDesktop();
Window* ScreenWindow();
RECT ScreenRect();
// Where and how large a top-level window made at CW_USEDEFAULT starts.
RECT DefaultRect();
// A top-level window moved or resized: when it plays the screen, the screen changed with it.
void ScreenWindowChanged(const Window& w);

// ---- Shell -------------------------------------------------------------------------------------
// Places a window's menu bar right below it.
void PlaceMenuBar(Window& owner);
void DropWatch(HWND hwnd);
// Ends every timer of a window that goes.
void KillWindowTimers(HWND hwnd);
void MenuCommand(HWND bar, UINT command);
void CaptionOkPressed(HWND hwnd);
// A notification that will never be handled (its window is gone) is freed.
void DropNotification(const MSG& msg);

// ---- Signals ---------------------------------------------------------------------------------
// From now on SIGTERM, SIGINT and SIGHUP close every top-level window of a registered class (the
// quit message when there is none), through CloseWindowsOnQuitSignal.
void WatchQuitSignals();
// Sends WM_CLOSE to those windows when a quit signal came since the last call; the message loops
// call it before each message.
void CloseWindowsOnQuitSignal();
// A quit signal came that CloseWindowsOnQuitSignal has not handled yet: long work stops early.
bool QuitSignalPending();

// ---- Other copies ------------------------------------------------------------------------------
void StartListening(Window& w);
void StopListening(HWND hwnd);

// ---- Helpers -----------------------------------------------------------------------------------
std::u16string Text(LPCWSTR s);
// A shell structure's cbSize: the handheld's size of it, or its size here.
inline bool GoodSize(DWORD cbSize, std::size_t handheld, std::size_t here)
{
    return cbSize == handheld || cbSize == here;
}
// WM_GETTEXT's contract: at most cch - 1 units and the terminator; the count copied.
LRESULT CopyOut(const std::u16string& text, LPWSTR buffer, WPARAM cch);

// One live callback from Qt into the layer; windows are freed only when none is running.
struct CallbackScope {
    CallbackScope();
    ~CallbackScope();
    CallbackScope(const CallbackScope&) = delete;
    CallbackScope& operator=(const CallbackScope&) = delete;
};
int CallbackDepth();

}  // namespace layer
