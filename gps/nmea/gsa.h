// SPDX-License-Identifier: GPL-3.0-or-later
// GSA: the fix mode and the dilutions of the satellites in use; no time and no position.
#pragma once

#include "gps/nmea/fields.h"

namespace nmea {

enum GsaField : int {
    GsaIdentifier = 1,
    GsaSelection,
    GsaFixMode,
    GsaFirstSatellite,
    GsaPdop = GsaFirstSatellite + 12,
    GsaHdop,
};
constexpr int GsaMinimumFields = GsaFixMode;

struct GsaRecord {
    std::string_view fixMode; // 1 no fix, 2 2D, 3 3D
    std::string_view pdop;
    std::string_view hdop;
};

// A sentence of type GSA with at least GsaMinimumFields fields into record: ModeNoFix for fix
// mode 1, else Fix, which here only says that the sentence does not contradict a fix.
Verdict ParseGsa(const Sentence& sentence, GsaRecord* record);

} // namespace nmea
