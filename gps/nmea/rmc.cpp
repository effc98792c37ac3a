// SPDX-License-Identifier: GPL-3.0-or-later
#include "gps/nmea/rmc.h"

namespace nmea {

Verdict ParseRmc(const Sentence& sentence, RmcRecord* record)
{
    record->status = sentence.Field(RmcStatus);
    record->speedKnots = sentence.Field(RmcSpeed);
    record->course = sentence.Field(RmcCourse);
    record->mode = sentence.Field(RmcMode);
    record->days = -1;
    const std::string_view date = sentence.Field(RmcDate);
    // An empty date is accepted and leaves days at -1. A malformed one is only remembered here and
    // reported once the other checks have passed.
    const bool dated = date.empty() || ParseNmeaDate(date, &record->days);
    const Verdict position = ReadPosition(sentence, RmcLatitude, &record->position);
    const Verdict time = ReadTime(sentence.Field(RmcTime), &record->timeOfDay);
    // The first failure in this order wins: a void sentence with empty coordinates yields
    // StatusVoid rather than BadLatitude.
    for (const Verdict verdict : {ReadStatus(record->status, record->mode), position, time}) {
        if (verdict != Verdict::Fix)
            return verdict;
    }
    return dated ? Verdict::Fix : Verdict::BadDate;
}

} // namespace nmea
