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
    const bool dated = date.empty() || ParseNmeaDate(date, &record->days);
    const Verdict position = ReadPosition(sentence, RmcLatitude, &record->position);
    const Verdict time = ReadTime(sentence.Field(RmcTime), &record->timeOfDay);
    if (record->status != "A")
        return Verdict::StatusVoid;
    // N says there is no fix whatever the status says.
    if (record->mode == "N")
        return Verdict::ModeNoFix;
    if (position != Verdict::Fix)
        return position;
    if (time != Verdict::Fix)
        return time;
    return dated ? Verdict::Fix : Verdict::BadDate;
}

} // namespace nmea
