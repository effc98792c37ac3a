// SPDX-License-Identifier: GPL-3.0-or-later
// The status line's texts for the current fix.
#pragma once

#include "platform/kernel.h"

// Room FixStatusText needs: three texts of 14 characters, two hemispheres, four commas and the terminator.
constexpr int StatusTextCapacity = 49;

// The receiver's fields as they came, "4723.4285,N,00832.5205,E,413.5", or "fix not available".
void FixStatusText(WCHAR* text);

// "48.11730° N  11.51667° E  545 m": two coordinates of up to 9 characters, their signs and units.
constexpr int PositionTextCapacity = 64;
// "3D fix, 1 s ago", or why there is none.
constexpr int FixTextCapacity = 64;

struct FixStatus {
    bool valid = false;
    WCHAR position[PositionTextCapacity] = {};
    WCHAR fix[FixTextCapacity] = {};
};

// An NMEA ddmm.mmmm (or dddmm.mmmm) text as millionths of a degree; false when it is none.
bool NmeaToMicrodegrees(const char* text, long long* micro);
// "48.11730° N" for a coordinate and its hemisphere, into text of cch units.
void DegreesText(long long micro, char hemisphere, WCHAR* text, int cch);

class GpsFix;
// The fix's position as DegreesText writes it, with the altitude in whole metres when it has one, into
// text of cch units; its coordinates (millionths, unsigned) into north and east. false when they are no numbers.
bool FixPositionText(const GpsFix& fix, WCHAR* text, int cch, long long* north, long long* east);

// The receiver reported: the age of the fix counts from now.
void NoteFixUpdate();
// The current fix as people read it; capturing says what "no fix" means.
void ReadFixStatus(bool capturing, FixStatus* status);
