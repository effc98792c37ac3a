// SPDX-License-Identifier: GPL-3.0-or-later
// UTC moments as milliseconds since 1970-01-01T00:00:00Z, and the times and dates NMEA sentences
// carry: a time of day, and a date only in RMC.
#pragma once

#include <cstddef>
#include <string_view>

using UtcMillis = long long;

constexpr UtcMillis kMillisPerSecond = 1000;
constexpr UtcMillis kMillisPerDay = 86400 * kMillisPerSecond;

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, and back.
long long DaysFromCivil(int year, int month, int day);
void CivilFromDays(long long days, int* year, int* month, int* day);

// count digits at text as a number; false when one is not a digit.
bool ReadDigits(const char* text, int count, int* value);
bool IsValidDate(int year, int month, int day);
// hh:mm:ss (with colons when separated, else hhmmss) at text, then an optional fraction: the
// milliseconds into the day and how many characters were read, 0 when it is no time.
std::size_t ReadTimeOfDay(const char* text, std::size_t length, bool separated, UtcMillis* millis);

// An xsd:dateTime as GPX and gpsd write it: YYYY-MM-DDThh:mm:ss, an optional fraction, then Z,
// ±hh:mm, ±hhmm or nothing (taken as UTC). length counts the text's characters; false when it is no
// such time.
[[nodiscard]] bool ParseIsoTime(const char* text, std::size_t length, UtcMillis* moment);

// NMEA hhmmss with an optional fraction: the milliseconds into the day; false when it is no time.
bool ParseNmeaTime(std::string_view text, UtcMillis* millisOfDay);
// NMEA ddmmyy: days since 1970 (yy 80-99 are 1980-1999, the rest 2000-2079); false when no date.
bool ParseNmeaDate(std::string_view text, long long* days);
// The moment at millisOfDay on the day before, of or after reference's that lies nearest reference.
UtcMillis NearestMoment(UtcMillis reference, UtcMillis millisOfDay);

// The system clock now.
UtcMillis SystemUtcNow();
