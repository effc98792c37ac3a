// SPDX-License-Identifier: GPL-3.0-or-later
// The handheld's screen. On a screen that holds the handheld's 480x640 with room to spare (a
// desktop), the program's main window is a desktop window of its own size and plays that screen: the size the program is told, the
// full-screen dialogs and the centred ones all refer to its area, and the window manager places and
// frames it. On a smaller screen, or when asked (--fullscreen), the main window fills the screen.
#include <algorithm>

#include "platform/user/layer.h"
#include "platform/user/view.h"
#include "platform/user_extensions.h"

namespace layer {
namespace {

constexpr int HandheldWidth = 480;
constexpr int HandheldHeight = 640;
constexpr LONG DesktopWidth = 960;
constexpr LONG DesktopHeight = 640;
// What a window manager's frame and a panel may take from the screen's height.
constexpr int FrameAllowance = 80;

bool WholeScreen = false;

RECT MonitorRect()
{
    int width = 0;
    int height = 0;
    view::ScreenSize(&width, &height);
    return RECT{0, 0, width, height};
}

int MenuBarHeightOf(const Window& w)
{
    const Window* bar = FindQuiet(w.menuBar);
    return bar != nullptr && (bar->style & WS_VISIBLE) != 0 ? bar->rect.bottom - bar->rect.top : 0;
}

}  // namespace

bool OnDesktop()
{
    if (WholeScreen)
        return false;
    const RECT m = MonitorRect();
    return m.right > HandheldWidth && m.bottom > HandheldHeight;
}

Window* ScreenWindow()
{
    for (HWND hwnd : AllWindows()) {
        Window* w = FindQuiet(hwnd);
        if (w != nullptr && w->systemPlaced && !w->child && !w->dialog && w->kind != Kind::MenuBar &&
            (w->style & WS_VISIBLE) != 0 && !w->destroying)
            return w;
    }
    return nullptr;
}

RECT DefaultRect()
{
    const RECT m = MonitorRect();
    if (!OnDesktop())
        return m;
    // A desktop program's window: room for the table's columns, within the screen less its frame.
    return RECT{0, 0, std::min<LONG>(DesktopWidth, m.right - FrameAllowance),
                std::min<LONG>(DesktopHeight, m.bottom - FrameAllowance)};
}

RECT ScreenRect()
{
    if (!OnDesktop())
        return MonitorRect();
    if (const Window* w = ScreenWindow())
        return RECT{w->rect.left, w->rect.top, w->rect.right, w->rect.bottom + MenuBarHeightOf(*w)};
    return DefaultRect();
}

void ScreenWindowChanged(const Window& w)
{
    if (OnDesktop() && ScreenWindow() == &w)
        ScreenChanged();
}

}  // namespace layer

using namespace layer;

bool platform::OnDesktop()
{
    EnsureReady();
    return layer::OnDesktop();
}

void platform::SetWholeScreen(BOOL whole)
{
    WholeScreen = whole != FALSE;
    // A lookup for a running copy may have started the application before.
    if (view::OnUiThread())
        view::FollowScreen();
}

int GetSystemMetrics(int index)
{
    if (index != SM_CXSCREEN && index != SM_CYSCREEN)
        return 0;
    EnsureReady();
    const RECT screen = ScreenRect();
    return index == SM_CXSCREEN ? screen.right - screen.left : screen.bottom - screen.top;
}
