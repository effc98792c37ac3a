// SPDX-License-Identifier: GPL-3.0-or-later
// GNS: the position of a multi-constellation receiver, a mode indicator per constellation, the
// satellites in use and the altitude.
#pragma once

#include "gps/nmea/fields.h"

namespace nmea {

enum GnsField : int {
    GnsIdentifier = 1,
    GnsTime,
    GnsLatitude,
    GnsLatitudeRef,
    GnsLongitude,
    GnsLongitudeRef,
    GnsMode,
    GnsSatellites,
    GnsDilution,
    GnsAltitude,
};
constexpr int GnsMinimumFields = GnsAltitude;

struct GnsRecord {
    UtcMillis timeOfDay; // -1 when the sentence has no time
    std::string_view mode; // one letter per constellation: GPS, GLONASS, Galileo, BeiDou...
    std::string_view satellites;
    std::string_view hdop;
    Position position; // altitude above mean sea level, empty without one
};

// A sentence of type GNS with at least GnsMinimumFields fields into record: Fix, or why it is none.
Verdict ParseGns(const Sentence& sentence, GnsRecord* record);

} // namespace nmea
