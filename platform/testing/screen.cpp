// The screen's size, changed as the window system reports a screen that turns or changes mode, so
// that what follows is the program's real path.
#include <QGuiApplication>
#include <QScreen>
#include <qpa/qplatformscreen.h>
#include <qpa/qwindowsysteminterface.h>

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

void ResetScreenSize()
{
    layer::EnsureReady();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        Report(screen->handle()->geometry());
}

}  // namespace usertest
