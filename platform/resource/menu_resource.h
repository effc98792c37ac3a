// SPDX-License-Identifier: GPL-3.0-or-later
// The parser of a standard menu resource: a header, then the items, a pop-up's items after it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/kernel.h"

struct MenuItem {
    std::u16string text;
    UINT command = 0;
    bool popup = false;
    bool separator = false;
    std::vector<MenuItem> items;  // a pop-up's
};

// Appends the menu's items; false when the bytes are no menu or end inside an item.
bool ReadMenuResource(const BYTE* bytes, std::size_t size, std::vector<MenuItem>* items);
