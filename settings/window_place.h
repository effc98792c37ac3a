// SPDX-License-Identifier: GPL-3.0-or-later
// Where the main window was on the desktop, kept beside the settings in their store.
#pragma once

#include "platform/kernel.h"

// The window's normal rectangle on the screen and whether it was maximised.
struct WindowPlace {
    LONG left = 0;
    LONG top = 0;
    LONG width = 0;
    LONG height = 0;
    bool maximized = false;
};

// true when a place is stored whose size is at least minimum by minimum.
[[nodiscard]] bool LoadWindowPlace(WindowPlace* place, LONG minimum);
// true when it was written; a place that cannot be kept costs nothing but the place.
[[nodiscard]] bool SaveWindowPlace(const WindowPlace& place);
