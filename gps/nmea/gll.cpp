// SPDX-License-Identifier: GPL-3.0-or-later
#include "gps/nmea/gll.h"

namespace nmea {

Verdict ParseGll(const Sentence& sentence, GllRecord* record)
{
    record->status = sentence.Field(GllStatus);
    record->mode = sentence.Field(GllMode);
    const Verdict status = ReadStatus(record->status, record->mode);
    const Verdict position = ReadPosition(sentence, GllLatitude, &record->position);
    const Verdict time = ReadTime(sentence.Field(GllTime), &record->timeOfDay);
    // Status outranks position and position outranks time, so a void sentence with empty
    // coordinates reports StatusVoid, not BadLatitude. All three are read beforehand, which fills
    // the record even for a rejected sentence.
    return status != Verdict::Fix ? status : position != Verdict::Fix ? position : time;
}

} // namespace nmea
