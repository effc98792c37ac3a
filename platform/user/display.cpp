// SPDX-License-Identifier: GPL-3.0-or-later
// Whether windows can be shown at all, asked before Qt starts: Qt ends the process when its platform
// cannot open the display, with no way for the program to say why in its own words.
#include <cstdlib>

#include <xcb/xcb.h>

#include "platform/user.h"
#include "platform/user_extensions.h"

namespace {

bool Set(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != 0;
}

}  // namespace

bool platform::DisplayAvailable()
{
    if (Set("QT_QPA_PLATFORM") || Set("WAYLAND_DISPLAY"))
        return true;
    if (!Set("DISPLAY"))
        return false;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool connected = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return connected;
}
