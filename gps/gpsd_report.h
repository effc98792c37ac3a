// SPDX-License-Identifier: GPL-3.0-or-later
// gpsd's JSON reports, one object a line: the TPV report carries its fix; every other class
// (VERSION, DEVICES, WATCH, SKY...) is read and ignored.
#pragma once

#include <string_view>

#include "gps/nmea_time.h"

namespace gpsd {

// The members of a TPV report the fix needs; a number the report lacks is NaN, a text is empty.
struct Tpv {
    std::string_view device;
    double mode;
    double status;
    double latitude;
    double longitude;
    double altitudeMsl; // altMSL
    double altitude;    // alt, which older gpsd sends instead
    double speed;       // metres a second over ground
    double track;       // degrees clockwise from true north
    std::string_view time;
};

enum class ReportVerdict { Tpv, OtherClass, NotAReport };

// Reads one line into tpv when it is a TPV report. The texts point into line.
ReportVerdict ParseReport(std::string_view line, Tpv* tpv);

// ISO 8601 UTC as gpsd writes it (2024-03-28T15:14:05.000Z); false for any other text.
bool ParseReportTime(std::string_view text, UtcMillis* moment);

} // namespace gpsd
