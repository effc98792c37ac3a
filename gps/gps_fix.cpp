#include "gps/gps_fix.h"

#include <cstring>

std::atomic<bool> FixValid{false};
HANDLE FixLock = nullptr;
UtcMillis CurrentFixTime = 0;

namespace {

// A longer text keeps its first 14 characters: the parser lets that cut only fraction digits.
void CopyText(char (&field)[15], const char* text)
{
    const std::size_t length = strnlen(text, sizeof field - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

} // namespace

void GpsFix::SetLatitudeRef(char c)
{
    if (c == 'N' || c == 'S')
        latitudeRef = c;
}

void GpsFix::SetLatitude(const char* text)
{
    CopyText(latitude, text);
}

void GpsFix::SetLongitudeRef(char c)
{
    if (c == 'E' || c == 'W')
        longitudeRef = c;
}

void GpsFix::SetLongitude(const char* text)
{
    CopyText(longitude, text);
}

void GpsFix::SetAltitudeRef(unsigned char v)
{
    if (v == 0 || v == 1)
        altitudeRef = v;
}

void GpsFix::SetAltitude(const char* text)
{
    CopyText(altitude, text);
}
