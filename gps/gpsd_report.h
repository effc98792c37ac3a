// SPDX-License-Identifier: GPL-3.0-or-later
// gpsd's JSON reports, one object a line: the TPV report carries its fix, the SKY report the
// satellites in use and the dilutions of precision; every other class (VERSION, DEVICES, WATCH...)
// is read and ignored.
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

// The members of a SKY report the fix takes; an unknown count is -1, an unknown measure NaN.
struct Sky {
    std::string_view device;
    int satellitesUsed;
    double hdop;
    double pdop;
};

enum class ReportVerdict { Tpv, Sky, OtherClass, NotAReport };

// Reads one line into tpv when it is a TPV report, into sky when it is a SKY report. The texts
// point into line.
ReportVerdict ParseReport(std::string_view line, Tpv* tpv, Sky* sky);

// ISO 8601 UTC as gpsd writes it (2024-03-28T15:14:05.000Z); false for any other text.
bool ParseReportTime(std::string_view text, UtcMillis* moment);

} // namespace gpsd
