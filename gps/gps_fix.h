// SPDX-License-Identifier: GPL-3.0-or-later
// The last position the receiver reported, kept as the NMEA texts it sent, and what it said beside it.
#pragma once

#include <atomic>
#include <limits>
#include <string_view>

#include "gps/nmea_time.h"
#include "platform/kernel.h"

// What a receiver may send beside the position; each is unknown (-1, NaN) until it does.
constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

struct FixDetails {
    UtcMillis timeOfDay = -1; // UTC, into the day
    long long days = -1;      // the UTC date as days since 1970, only when the receiver gave one
    int satellites = -1;      // in use
    double hdop = kUnknown;
    double pdop = kUnknown;
    double speedKmh = kUnknown;
    double course = kUnknown; // degrees clockwise from true north, below 360
};

class GpsFix {
public:
    void SetLatitudeRef(char c);
    void SetLatitude(std::string_view text);
    void SetLongitudeRef(char c);
    void SetLongitude(std::string_view text);
    void SetAltitudeRef(unsigned char v);
    void SetAltitude(std::string_view text);

    char GetLatitudeRef() const { return latitudeRef; }
    const char* GetLatitude() const { return latitude; }
    char GetLongitudeRef() const { return longitudeRef; }
    const char* GetLongitude() const { return longitude; }
    const char* GetAltitude() const { return altitude; }
    // A 2D fix has no altitude: its text is empty, and the GPS IFD then carries none.
    bool HasAltitude() const { return altitude[0] != '\0'; }
    // 3 for a fix with its altitude, 2 for one without.
    int Dimensions() const { return HasAltitude() ? 3 : 2; }

    // Plain fields: the GPS IFD block reads them directly from its private copy.
    char latitudeRef;
    char latitude[15];
    char longitudeRef;
    char longitude[15];
    unsigned char altitudeRef;
    char altitude[15];
    FixDetails details;
};

// The one live fix, its validity and the mutex guarding both (created by the main window).
extern GpsFix CurrentFix;
extern std::atomic<bool> FixValid;
extern HANDLE FixLock;
// The UTC moment of CurrentFix's sentence, guarded by FixLock with it: its time of day on the
// receiver's date (RMC), else the system clock's; 0 when the sentence gave no time.
extern UtcMillis CurrentFixTime;
