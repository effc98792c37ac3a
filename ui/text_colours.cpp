// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/text_colours.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kLeastContrast = 4.5;
// Steps from a tone's shade towards black or white; the last step reaches them, and black or white
// meets 4.5:1 against every background on its own side of the middle.
constexpr int kSteps = 10;

double Linear(BYTE channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(COLORREF c)
{
    return 0.2126 * Linear(GetRValue(c)) + 0.7152 * Linear(GetGValue(c)) + 0.0722 * Linear(GetBValue(c));
}

double Contrast(COLORREF a, COLORREF b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

BYTE Towards(BYTE from, BYTE to, int step)
{
    return static_cast<BYTE>(from + (to - from) * step / kSteps);
}

} // namespace

COLORREF ToneColour(Tone tone, COLORREF background)
{
    // Where black and white have the same contrast with it.
    const bool light = Luminance(background) > 0.179;
    COLORREF shade = 0;
    switch (tone) {
    case Tone::Good:
        shade = light ? RGB(0, 110, 40) : RGB(90, 220, 130);
        break;
    case Tone::Warning:
        shade = light ? RGB(160, 82, 0) : RGB(255, 180, 70);
        break;
    case Tone::Bad:
        shade = light ? RGB(190, 0, 0) : RGB(255, 130, 130);
        break;
    }
    const BYTE end = light ? 0 : 255;
    COLORREF colour = shade;
    for (int step = 1; step <= kSteps && Contrast(colour, background) < kLeastContrast; ++step)
        colour = RGB(Towards(GetRValue(shade), end, step), Towards(GetGValue(shade), end, step),
                     Towards(GetBValue(shade), end, step));
    return colour;
}
