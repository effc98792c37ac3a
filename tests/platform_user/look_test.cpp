// SPDX-License-Identifier: GPL-3.0-or-later
// The style and font the program gets: the desktop's own on a desktop, whatever the user's desktop
// chose (QT_STYLE_OVERRIDE stands for that choice here); the handheld's compact ones on its small
// screen or the whole screen. The look is decided once per process, so ctest runs this file once
// for each screen and filters the one case that applies.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QStyle>

#include "platform/user.h"
#include "platform/user_extensions.h"
#include "platform/user/qt_view.h"

namespace {

// The first window call starts the application, as the program's first window does.
void StartWindowSystem(bool wholeScreen)
{
    platform::SetWholeScreen(wholeScreen ? TRUE : FALSE);
    ASSERT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
}

TEST(Look, DesktopKeepsItsStyleAndFont)
{
    StartWindowSystem(false);
    EXPECT_EQ(QApplication::style()->name(), QStringLiteral("windows"));
    const QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    EXPECT_EQ(QApplication::font(), system);
    // A template's font is the desktop's, not the template's face at the handheld's pixels.
    EXPECT_EQ(view::DialogQFont(u"MS Shell Dlg", 9), system);
}

void ExpectHandheldLook()
{
    EXPECT_EQ(QApplication::style()->name(), QStringLiteral("fusion"));
    EXPECT_EQ(QApplication::font().pixelSize(), 11);
    EXPECT_EQ(view::DialogQFont(u"MS Shell Dlg", 9).pixelSize(), 12);
}

TEST(Look, HandheldScreenGetsTheCompactLook)
{
    StartWindowSystem(false);
    ExpectHandheldLook();
}

TEST(Look, WholeScreenOnADesktopGetsTheCompactLook)
{
    StartWindowSystem(true);
    ExpectHandheldLook();
}

// --fullscreen with settings given: the lookup for a running copy starts the application first.
TEST(Look, WholeScreenAskedAfterTheStartGetsTheCompactLook)
{
    ASSERT_EQ(FindWindowW(u"KORVALO_LOOK_TEST", nullptr), nullptr);
    StartWindowSystem(true);
    ExpectHandheldLook();
}

}  // namespace
