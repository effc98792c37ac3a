// SPDX-License-Identifier: GPL-3.0-or-later
#include "gps/nmea/gga.h"

namespace nmea {

namespace {

// GPS, DGPS, PPS, RTK fixed, RTK float and dead reckoning; not 0, manual input (7) or simulation (8).
bool IsFixQuality(std::string_view quality)
{
    return quality.size() == 1 && quality[0] >= '1' && quality[0] <= '6';
}

} // namespace

Verdict ParseGga(const Sentence& sentence, GgaRecord* record)
{
    record->fixQuality = sentence.Field(GgaFixQuality);
    record->satellites = sentence.Field(GgaSatellites);
    record->hdop = sentence.Field(GgaDilution);
    record->position.altitude = sentence.Field(GgaAltitude);
    record->altitudeUnit = sentence.Field(GgaAltitudeUnit);
    const Verdict position = ReadPosition(sentence, GgaLatitude, &record->position);
    const Verdict time = ReadTime(sentence.Field(GgaTime), &record->timeOfDay);
    if (!IsFixQuality(record->fixQuality))
        return Verdict::NoFixQuality;
    if (position != Verdict::Fix)
        return position;
    // A receiver with a 2D fix leaves the altitude empty.
    if (!record->position.altitude.empty() && !IsAltitude(record->position.altitude))
        return Verdict::BadAltitude;
    if (record->altitudeUnit != "M" && !record->altitudeUnit.empty())
        return Verdict::BadAltitudeUnit;
    return time;
}

} // namespace nmea
