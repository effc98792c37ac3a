// SPDX-License-Identifier: GPL-3.0-or-later
// RMC: the receiver's position with its status, speed, course and the date.
#pragma once

#include "gps/nmea/fields.h"

namespace nmea {

enum RmcField : int {
    RmcIdentifier = 1,
    RmcTime,
    RmcStatus,
    RmcLatitude,
    RmcLatitudeRef,
    RmcLongitude,
    RmcLongitudeRef,
    RmcSpeed,
    RmcCourse,
    RmcDate,
    RmcVariation,
    RmcVariationRef,
    RmcMode,
};
constexpr int RmcMinimumFields = RmcDate;

struct RmcRecord {
    UtcMillis timeOfDay; // -1 when the sentence has no time
    std::string_view status;
    Position position; // never with an altitude
    std::string_view speedKnots;
    std::string_view course;
    long long days; // since 1970; -1 when the sentence has no date
    std::string_view mode; // from NMEA 2.3 on, else empty
};

// A sentence of type RMC with at least RmcMinimumFields fields into record: Fix, or why it is none.
Verdict ParseRmc(const Sentence& sentence, RmcRecord* record);

} // namespace nmea
