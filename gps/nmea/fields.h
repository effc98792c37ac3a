// SPDX-License-Identifier: GPL-3.0-or-later
// The fields several sentence types share: a position, its hemispheres, an altitude, a time of day.
#pragma once

#include <string_view>

#include "gps/nmea/sentence.h"
#include "gps/nmea_time.h"

namespace nmea {

// A position as the receiver sent it; altitude is empty when the sentence carries none.
struct Position {
    std::string_view latitude;
    std::string_view latitudeRef;
    std::string_view longitude;
    std::string_view longitudeRef;
    std::string_view altitude;
};

// The position at fields first (latitude) to first + 3 (longitude hemisphere): Fix, or why it is none.
Verdict ReadPosition(const Sentence& sentence, int first, Position* position);
// A plain decimal number of metres within the heights a receiver can be at.
bool IsAltitude(std::string_view text);
// A count of digits alone (satellites in use); -1 when empty or anything else.
int ReadCount(std::string_view text);
// A plain decimal number of digits with at most one point, no sign (a dilution, a speed, a
// course); NaN when empty or anything else.
double ReadDecimal(std::string_view text);
// A status (A valid, V void) and an NMEA 2.3 mode (N no fix), as RMC and GLL carry them.
Verdict ReadStatus(std::string_view status, std::string_view mode);
// hhmmss[.sss] as milliseconds into the day; -1 when the field is empty. Fix or BadTime.
Verdict ReadTime(std::string_view text, UtcMillis* millisOfDay);

} // namespace nmea
