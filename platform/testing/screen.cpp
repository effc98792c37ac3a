// SPDX-License-Identifier: GPL-3.0-or-later
// The screen's size and a window's, changed as the window system reports a screen that turns or a
// frame the user drags, so that what follows is the program's real path.
#include <QGuiApplication>
#include <QWindow>
#include <QScreen>
#include <qpa/qplatformscreen.h>
#include <qpa/qwindowsysteminterface.h>

#include "platform/user/qt_view.h"

#include "platform/testing.h"
#include "platform/user/layer.h"

namespace usertest {
namespace {

void Report(const QRect& geometry)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || screen->geometry() == geometry)
        return;
    QWindowSystemInterface::handleScreenGeometryChange(screen, geometry, geometry);
    QWindowSystemInterface::flushWindowSystemEvents();
}

}  // namespace

void SetScreenSize(int width, int height)
{
    layer::EnsureReady();
    Report(QRect(0, 0, width, height));
}

bool ResizeAsUser(HWND window, int width, int height)
{
    const layer::Window* w = layer::FindQuiet(window);
    const view::View* v = w != nullptr && !w->child ? view::Of(*w) : nullptr;
    if (v == nullptr || v->widget == nullptr || v->widget->windowHandle() == nullptr)
        return false;
    QWindowSystemInterface::handleGeometryChange(v->widget->windowHandle(),
                                                 QRect(v->widget->geometry().topLeft(), QSize(width, height)));
    QWindowSystemInterface::flushWindowSystemEvents();
    return true;
}

bool HasWindowManagerFrame(HWND window)
{
    const layer::Window* w = layer::FindQuiet(window);
    const view::View* v = w != nullptr && !w->child ? view::Of(*w) : nullptr;
    return v != nullptr && v->widget != nullptr && !v->widget->windowFlags().testFlag(Qt::FramelessWindowHint);
}

void ResetScreenSize()
{
    layer::EnsureReady();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        Report(screen->handle()->geometry());
}

}  // namespace usertest
