// SPDX-License-Identifier: GPL-3.0-or-later
// One point of a track, and the conversions between the receiver's NMEA texts, degrees and the fix
// record the geotag writer takes.
#pragma once

#include "gps/gps_fix.h"
#include "track/utc_time.h"

struct TrackPoint {
    UtcMillis time;
    double latitude;  // degrees, north positive
    double longitude; // degrees, east positive
    double elevation; // metres above sea level
    bool hasElevation;
    int segment; // the segment it came from, counted over every track of its file
};

// NMEA ddmm.mmmm (dddmm.mmmm for a longitude) with its hemisphere as signed degrees; false when the
// text is not such a number or lies outside the globe.
[[nodiscard]] bool DegreesFromNmea(const char* text, char hemisphere, bool longitude, double* degrees);
// The fix record for a point: NMEA texts with six decimals of minutes (about 2 mm), the hemispheres,
// and the elevation in centimetres, or an empty altitude when the point has none.
void FixFromPoint(const TrackPoint& point, GpsFix* fix);
