// SPDX-License-Identifier: GPL-3.0-or-later
// GLL: the receiver's position with its time and status.
#pragma once

#include "gps/nmea/fields.h"

namespace nmea {

enum GllField : int {
    GllIdentifier = 1,
    GllLatitude,
    GllLatitudeRef,
    GllLongitude,
    GllLongitudeRef,
    GllTime,
    GllStatus,
    GllMode,
};
// Without its status a GLL sentence cannot say whether it is a fix.
constexpr int GllMinimumFields = GllStatus;

struct GllRecord {
    Position position; // never with an altitude
    UtcMillis timeOfDay; // -1 when the sentence has no time
    std::string_view status;
    std::string_view mode; // from NMEA 2.3 on, else empty
};

// A sentence of type GLL with at least GllMinimumFields fields into record: Fix, or why it is none.
Verdict ParseGll(const Sentence& sentence, GllRecord* record);

} // namespace nmea
