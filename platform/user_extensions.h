// The window layer's own calls: a handheld's screen on a desktop's, and whether there is a display.
#pragma once

#include "platform/user.h"

namespace platform {

// TRUE: the main window fills the screen as on the handheld, however large the screen (--fullscreen).
void SetWholeScreen(BOOL whole);
// Whether there is a display to show windows on, asked before the first window: a Qt platform named
// in QT_QPA_PLATFORM, a Wayland display named in WAYLAND_DISPLAY, or an X display named in DISPLAY
// that accepts a connection.
bool DisplayAvailable();

} // namespace platform
