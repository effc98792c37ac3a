// UTC moments as milliseconds since 1970-01-01T00:00:00Z, and the texts NMEA, Exif and GPX give them in.
#pragma once

#include <cstddef>

using UtcMillis = long long;

constexpr UtcMillis kMillisPerSecond = 1000;
constexpr UtcMillis kMillisPerDay = 86400 * kMillisPerSecond;

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, and back.
long long DaysFromCivil(int year, int month, int day);
void CivilFromDays(long long days, int* year, int* month, int* day);

// NMEA hhmmss with an optional fraction: the milliseconds into the day; false when it is no time.
bool ParseNmeaTime(const char* text, UtcMillis* millisOfDay);
// NMEA ddmmyy: days since 1970 (yy 80-99 are 1980-1999, the rest 2000-2079); false when no date.
bool ParseNmeaDate(const char* text, long long* days);
// The moment at millisOfDay on the day before, of or after reference's that lies nearest reference.
UtcMillis NearestMoment(UtcMillis reference, UtcMillis millisOfDay);

// An xsd:dateTime as GPX writes it: YYYY-MM-DDThh:mm:ss, an optional fraction, then Z, ±hh:mm or
// nothing (taken as UTC). length counts the text's characters; false when it is no such time.
bool ParseIsoTime(const char* text, std::size_t length, UtcMillis* moment);
// YYYY-MM-DDThh:mm:ssZ, with .mmm when the moment has milliseconds; text holds kIsoTimeCapacity bytes.
constexpr std::size_t kIsoTimeCapacity = 32;
void FormatIsoTime(UtcMillis moment, char* text);
// YYYYMMDDThhmmssZ, for file names.
void FormatCompactTime(UtcMillis moment, char* text);

// Exif YYYY:MM:DD hh:mm:ss read as if it were UTC; false for anything else, an all-zero date included.
bool ParseExifTime(const char* text, UtcMillis* moment);
// Exif ±hh:mm: the offset from UTC in seconds; false for anything else.
bool ParseExifZone(const char* text, int* seconds);

// The system clock now.
UtcMillis SystemUtcNow();
