// SPDX-License-Identifier: GPL-3.0-or-later
// The window system's way to an icon: the bytes of an .ico file rebuilt from an icon group.
#pragma once

#include <vector>

#include "platform/resource.h"

// Assembles the .ico file of icon group `group` from its directory and its RT_ICON images; false,
// with ico empty, when the group is missing, malformed or names an image that is not there.
bool IconFileFromGroup(HINSTANCE instance, LPCWSTR group, std::vector<BYTE>& ico);
