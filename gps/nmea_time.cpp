// SPDX-License-Identifier: GPL-3.0-or-later
#include "gps/nmea_time.h"

#include <ctime>

namespace {

constexpr UtcMillis kMillisPerMinute = 60 * kMillisPerSecond;
constexpr UtcMillis kMillisPerHour = 60 * kMillisPerMinute;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsLeapYear(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month indexes the table unchecked, so it must already be within 1 to 12.
int DaysInMonth(int year, int month)
{
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

} // namespace

// Reads exactly count characters without looking for an end, so the caller must have checked the
// length. On failure value keeps its old content.
bool ReadDigits(const char* text, int count, int* value)
{
    int number = 0;
    for (int i = 0; i < count; ++i) {
        if (!IsDigit(text[i]))
            return false;
        number = 10 * number + (text[i] - '0');
    }
    *value = number;
    return true;
}

bool IsValidDate(int year, int month, int day)
{
    // The month range is tested before DaysInMonth is called, since a month outside it would index
    // past the table.
    return year >= 1 && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

// Returns the number of characters used, or 0 on failure, and writes millis only on success. What
// follows the time is left to the caller: ParseNmeaTime accepts nothing more, ParseIsoTime goes on
// to the zone.
std::size_t ReadTimeOfDay(const char* text, std::size_t length, bool separated, UtcMillis* millis)
{
    // The distance between two-digit groups: hhmmss has them at 0, 2 and 4, hh:mm:ss at 0, 3 and
    // 6. The shortest lengths are thus 6 and 3 * 3 - 1 = 8.
    const std::size_t step = separated ? 3 : 2;
    if (length < 3 * step - (separated ? 1 : 0))
        return 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (!ReadDigits(text, 2, &hour) || !ReadDigits(text + step, 2, &minute) || !ReadDigits(text + 2 * step, 2, &second))
        return 0;
    if (separated && (text[2] != ':' || text[5] != ':'))
        return 0;
    // A leap second (60) counts as the second before it, so that the moment stays in its minute.
    if (hour > 23 || minute > 59 || second > 60)
        return 0;
    if (second == 60)
        second = 59;
    std::size_t at = 3 * step - (separated ? 1 : 0);
    UtcMillis fraction = 0;
    if (at < length && text[at] == '.') {
        ++at;
        const std::size_t first = at;
        UtcMillis scale = 100;
        for (; at < length && IsDigit(text[at]); ++at) {
            // Digits weigh 100, 10, 1 and then 0, so ".5" gives 500 and ".1239" gives 123: further
            // digits are consumed but cut, not rounded.
            fraction += (text[at] - '0') * scale;
            scale /= 10;
        }
        if (at == first)
            return 0;
    }
    *millis = hour * kMillisPerHour + minute * kMillisPerMinute + second * kMillisPerSecond + fraction;
    return at;
}

long long DaysFromCivil(int year, int month, int day)
{
    // Count from 1 March so that the leap day ends a year; eras of 400 years repeat exactly.
    const long long y = month <= 2 ? year - 1LL : year;
    // Division truncates toward zero; subtracting 399 first makes it round down for negative
    // years, so year -1 falls in era -1.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yearOfEra = y - era * 400;
    const long long monthFromMarch = month > 2 ? month - 3 : month + 9;
    // (153 * m + 2) / 5 is the number of days before month m counted from March: 0, 31, 61, 92 for
    // March to June.
    const long long dayOfYear = (153 * monthFromMarch + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01, which
    // therefore gives 0.
    return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(long long days, int* year, int* month, int* day)
{
    const long long shifted = days + 719468;
    const long long era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const long long dayOfEra = shifted - era * 146097;
    // Leap days are taken out before dividing, so that a leap day stays in its own year: day 1460
    // of an era gives (1460 - 1) / 365 = 3, where a plain division would give 4.
    const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthFromMarch = (5 * dayOfYear + 2) / 153;
    *day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    *month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    *year = static_cast<int>(yearOfEra + era * 400 + (*month <= 2 ? 1 : 0));
}

bool ParseNmeaTime(std::string_view text, UtcMillis* millisOfDay)
{
    UtcMillis millis = 0;
    // Comparing with the full size rejects trailing characters. On failure millisOfDay is left
    // alone, and ReadTime relies on this to keep its -1.
    if (text.empty() || ReadTimeOfDay(text.data(), text.size(), false, &millis) != text.size())
        return false;
    *millisOfDay = millis;
    return true;
}

bool ParseNmeaDate(std::string_view text, long long* days)
{
    int day = 0;
    int month = 0;
    int year = 0;
    if (text.size() != 6 || !ReadDigits(text.data(), 2, &day) || !ReadDigits(text.data() + 2, 2, &month) ||
        !ReadDigits(text.data() + 4, 2, &year))
        return false;
    // Two-digit years turn at 80: 80 to 99 become 1980 to 1999, and 00 to 79 become 2000 to 2079.
    year += year >= 80 ? 1900 : 2000;
    if (!IsValidDate(year, month, day))
        return false;
    *days = DaysFromCivil(year, month, day);
    return true;
}

// Puts a time of day on the date that brings it closest to reference. With a reference at
// 00:00:05, a time of 23:59:58 lands on the day before, 7 seconds away, instead of almost a day
// ahead.
UtcMillis NearestMoment(UtcMillis reference, UtcMillis millisOfDay)
{
    // Rounds down for moments before 1970 too: -1 belongs to the day that starts at
    // -kMillisPerDay.
    const UtcMillis dayStart = (reference >= 0 ? reference / kMillisPerDay : (reference - kMillisPerDay + 1) / kMillisPerDay) *
                               kMillisPerDay;
    const UtcMillis candidates[3] = {dayStart + millisOfDay - kMillisPerDay, dayStart + millisOfDay,
                                     dayStart + millisOfDay + kMillisPerDay};
    UtcMillis best = candidates[1];
    for (const UtcMillis candidate : candidates) {
        const UtcMillis bestDistance = best > reference ? best - reference : reference - best;
        const UtcMillis distance = candidate > reference ? candidate - reference : reference - candidate;
        // The strict comparison keeps the reference's own day when another candidate is equally
        // far, at exactly twelve hours.
        if (distance < bestDistance)
            best = candidate;
    }
    return best;
}

UtcMillis SystemUtcNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<UtcMillis>(now.tv_sec) * kMillisPerSecond + now.tv_nsec / 1000000;
}

bool ParseIsoTime(const char* text, std::size_t length, UtcMillis* moment)
{
    int year = 0;
    int month = 0;
    int day = 0;
    // The length test must come first: the 19 characters of yyyy-mm-ddThh:mm:ss cover the fixed
    // positions read here.
    if (length < 19 || !ReadDigits(text, 4, &year) || text[4] != '-' || !ReadDigits(text + 5, 2, &month) || text[7] != '-' ||
        !ReadDigits(text + 8, 2, &day) || text[10] != 'T' || !IsValidDate(year, month, day))
        return false;
    UtcMillis millis = 0;
    const std::size_t timeLength = ReadTimeOfDay(text + 11, length - 11, true, &millis);
    if (timeLength == 0)
        return false;
    std::size_t at = 11 + timeLength;
    // Stays 0 when no zone follows, so such a time is taken as UTC.
    UtcMillis zone = 0;
    if (at < length && text[at] == 'Z') {
        ++at;
    } else if (at < length && (text[at] == '+' || text[at] == '-')) {
        // ±hh:mm as xsd:dateTime writes it, or ±hhmm as some programs do.
        int hours = 0;
        int minutes = 0;
        const bool colon = length - at >= 4 && text[at + 3] == ':';
        const std::size_t zoneLength = colon ? 6 : 5;
        // In both forms the minutes are the last two characters: offset 4 in "+02:00", offset 3 in
        // "+0200".
        if (length - at < zoneLength || !ReadDigits(text + at + 1, 2, &hours) ||
            !ReadDigits(text + at + zoneLength - 2, 2, &minutes) || hours > 14 || minutes > 59)
            return false;
        // Kept with its sign and subtracted below: 12:00:00+02:00 has a zone of 7200000 and
        // becomes 10:00 UTC.
        zone = (text[at] == '+' ? 1 : -1) * (hours * kMillisPerHour + minutes * kMillisPerMinute);
        at += zoneLength;
    }
    if (at != length)
        return false;
    *moment = DaysFromCivil(year, month, day) * kMillisPerDay + millis - zone;
    return true;
}
