// SPDX-License-Identifier: GPL-3.0-or-later
#include "gps/gps_fix.h"

#include <algorithm>

// Holds the one live fix with its validity flag, lock and moment, and the setters that fill a fix
// from NMEA texts.
std::atomic<bool> FixValid{false};
HANDLE FixLock = nullptr;
UtcMillis CurrentFixTime = 0;

namespace {

// A longer text keeps its first 14 characters: the parser lets that cut only fraction digits.
void CopyText(char (&field)[15], std::string_view text)
{
    // The array reference makes sizeof 15, so a 16-character text loses its last two and the NUL
    // lands at index 14.
    const std::size_t length = text.size() < sizeof field - 1 ? text.size() : sizeof field - 1;
    std::copy_n(text.data(), length, field);
    field[length] = '\0';
}

} // namespace

void GpsFix::SetLatitudeRef(char c)
{
    // Any other character leaves the earlier hemisphere standing, so a caller must validate before
    // storing.
    if (c == 'N' || c == 'S')
        latitudeRef = c;
}

void GpsFix::SetLatitude(std::string_view text)
{
    CopyText(latitude, text);
}

void GpsFix::SetLongitudeRef(char c)
{
    if (c == 'E' || c == 'W')
        longitudeRef = c;
}

void GpsFix::SetLongitude(std::string_view text)
{
    CopyText(longitude, text);
}

void GpsFix::SetAltitudeRef(unsigned char v)
{
    if (v == 0 || v == 1)
        altitudeRef = v;
}

void GpsFix::SetAltitude(std::string_view text)
{
    CopyText(altitude, text);
}
