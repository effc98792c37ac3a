// The status line's text for the current fix.
#pragma once

#include "platform/kernel.h"

// Room FixStatusText needs: three texts of 14 characters, two hemispheres, four commas and the terminator.
constexpr int StatusTextCapacity = 49;

// Writes the status line for the current fix into text (at least StatusTextCapacity units).
void FixStatusText(WCHAR* text);
