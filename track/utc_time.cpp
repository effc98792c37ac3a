// SPDX-License-Identifier: GPL-3.0-or-later
#include "track/utc_time.h"

#include <cstdio>

namespace {

// Converts between moments counted in milliseconds and date texts. Formatting splits a moment into
// a day and a time of day; the compact form is made from the ISO text by dropping its separators.
// The Exif parsers go the other way and write their result only after every check has passed, so a
// false return leaves the caller's variable as it was.
constexpr UtcMillis kMillisPerMinute = 60 * kMillisPerSecond;
constexpr UtcMillis kMillisPerHour = 60 * kMillisPerMinute;

} // namespace

void FormatIsoTime(UtcMillis moment, char* text)
{
    // The remainder keeps the sign of moment, so a day is added and the remainder taken again: -1
    // gives 86399999, which is 23:59:59.999 of day -1, not a negative time.
    const UtcMillis millisOfDay = ((moment % kMillisPerDay) + kMillisPerDay) % kMillisPerDay;
    int year = 0;
    int month = 0;
    int day = 0;
    CivilFromDays((moment - millisOfDay) / kMillisPerDay, &year, &month, &day);
    const int hour = static_cast<int>(millisOfDay / kMillisPerHour);
    const int minute = static_cast<int>(millisOfDay / kMillisPerMinute % 60);
    const int second = static_cast<int>(millisOfDay / kMillisPerSecond % 60);
    const int millis = static_cast<int>(millisOfDay % kMillisPerSecond);
    if (millis == 0)
        std::snprintf(text, kIsoTimeCapacity, "%04d-%02d-%02dT%02d:%02d:%02dZ", year, month, day, hour, minute, second);
    else
        std::snprintf(text, kIsoTimeCapacity, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", year, month, day, hour, minute,
                      second, millis);
}

void FormatCompactTime(UtcMillis moment, char* text)
{
    char iso[kIsoTimeCapacity];
    // Rounds down to the whole second, 1500 to 1000 and -1 to -1000, so that FormatIsoTime leaves
    // out .mmm, whose point the loop would keep.
    FormatIsoTime(moment - ((moment % kMillisPerSecond) + kMillisPerSecond) % kMillisPerSecond, iso);
    std::size_t out = 0;
    for (std::size_t i = 0; iso[i] != 0; ++i) {
        if (iso[i] != '-' && iso[i] != ':')
            text[out++] = iso[i];
    }
    text[out] = 0;
}

bool ParseExifTime(const char* text, UtcMillis* moment)
{
    int year = 0;
    int month = 0;
    int day = 0;
    if (!ReadDigits(text, 4, &year) || text[4] != ':' || !ReadDigits(text + 5, 2, &month) || text[7] != ':' ||
        !ReadDigits(text + 8, 2, &day) || text[10] != ' ' || !IsValidDate(year, month, day))
        return false;
    UtcMillis millis = 0;
    if (ReadTimeOfDay(text + 11, 8, true, &millis) != 8)
        return false;
    *moment = DaysFromCivil(year, month, day) * kMillisPerDay + millis;
    return true;
}

bool ParseExifZone(const char* text, int* seconds)
{
    int hours = 0;
    int minutes = 0;
    // The sign covers hours and minutes together: -03:30 gives -(10800 + 1800) = -12600.
    if ((text[0] != '+' && text[0] != '-') || !ReadDigits(text + 1, 2, &hours) || text[3] != ':' ||
        !ReadDigits(text + 4, 2, &minutes) || hours > 14 || minutes > 59)
        return false;
    *seconds = (text[0] == '+' ? 1 : -1) * (hours * 3600 + minutes * 60);
    return true;
}

