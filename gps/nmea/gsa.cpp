// SPDX-License-Identifier: GPL-3.0-or-later
#include "gps/nmea/gsa.h"

namespace nmea {

Verdict ParseGsa(const Sentence& sentence, GsaRecord* record)
{
    record->fixMode = sentence.Field(GsaFixMode);
    // A sentence may end right after the fix mode; Field then gives empty views for both
    // dilutions.
    record->pdop = sentence.Field(GsaPdop);
    record->hdop = sentence.Field(GsaHdop);
    // An empty or unknown mode also counts as Fix.
    return record->fixMode == "1" ? Verdict::ModeNoFix : Verdict::Fix;
}

} // namespace nmea
