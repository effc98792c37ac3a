// SPDX-License-Identifier: GPL-3.0-or-later
// The window's coloured text (the status line, the table's outcomes), one choice for both: each tone
// in a shade that meets WCAG's 4.5:1 against the background it is drawn on, in a light or dark theme.
#pragma once

#include "platform/user.h"

enum class Tone { Good, Warning, Bad };

// Dark shades on a light background, light ones on a dark background.
COLORREF ToneColour(Tone tone, COLORREF background);
