// SPDX-License-Identifier: GPL-3.0-or-later
#include "gps/nmea/gns.h"

namespace nmea {

namespace {

// Autonomous, differential, estimated (dead reckoning), RTK float, precise, RTK fixed; not N (no
// fix), M (manual input) or S (simulator).
bool IsFixMode(char mode)
{
    return std::string_view("ADEFPR").find(mode) != std::string_view::npos;
}

} // namespace

Verdict ParseGns(const Sentence& sentence, GnsRecord* record)
{
    record->mode = sentence.Field(GnsMode);
    record->satellites = sentence.Field(GnsSatellites);
    record->hdop = sentence.Field(GnsDilution);
    record->position.altitude = sentence.Field(GnsAltitude);
    const Verdict position = ReadPosition(sentence, GnsLatitude, &record->position);
    const Verdict time = ReadTime(sentence.Field(GnsTime), &record->timeOfDay);
    bool fixed = false;
    for (const char mode : record->mode)
        fixed = fixed || IsFixMode(mode);
    if (!fixed)
        return Verdict::ModeNoFix;
    if (position != Verdict::Fix)
        return position;
    if (!record->position.altitude.empty() && !IsAltitude(record->position.altitude))
        return Verdict::BadAltitude;
    return time;
}

} // namespace nmea
