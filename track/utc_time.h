// SPDX-License-Identifier: GPL-3.0-or-later
// UTC moments in the texts Exif and GPX give them in (ParseIsoTime, shared with gpsd's reports, is
// in gps/nmea_time.h).
#pragma once

#include <cstddef>

#include "gps/nmea_time.h"

// YYYY-MM-DDThh:mm:ssZ, with .mmm when the moment has milliseconds; text holds kIsoTimeCapacity bytes.
constexpr std::size_t kIsoTimeCapacity = 32;
void FormatIsoTime(UtcMillis moment, char* text);
// YYYYMMDDThhmmssZ, for file names.
void FormatCompactTime(UtcMillis moment, char* text);

// Exif YYYY:MM:DD hh:mm:ss read as if it were UTC; false for anything else, an all-zero date included.
[[nodiscard]] bool ParseExifTime(const char* text, UtcMillis* moment);
// Exif ±hh:mm: the offset from UTC in seconds; false for anything else.
[[nodiscard]] bool ParseExifZone(const char* text, int* seconds);
