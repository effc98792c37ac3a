// SPDX-License-Identifier: GPL-3.0-or-later
// GGA: the receiver's position with its altitude and fix quality.
#pragma once

#include "gps/nmea/fields.h"

namespace nmea {

enum GgaField : int {
    GgaIdentifier = 1,
    GgaTime,
    GgaLatitude,
    GgaLatitudeRef,
    GgaLongitude,
    GgaLongitudeRef,
    GgaFixQuality,
    GgaSatellites,
    GgaDilution,
    GgaAltitude,
    GgaAltitudeUnit,
};
// The altitude must be followed by its unit.
constexpr int GgaMinimumFields = GgaAltitudeUnit;

struct GgaRecord {
    UtcMillis timeOfDay; // -1 when the sentence has no time
    std::string_view fixQuality;
    std::string_view satellites;
    std::string_view hdop;
    Position position; // the altitude above mean sea level, empty for a 2D fix
    std::string_view altitudeUnit;
};

// A sentence of type GGA with at least GgaMinimumFields fields into record: Fix, or why it is none.
Verdict ParseGga(const Sentence& sentence, GgaRecord* record);

} // namespace nmea
