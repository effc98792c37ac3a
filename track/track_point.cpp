// SPDX-License-Identifier: GPL-3.0-or-later
#include "track/track_point.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr long long kMicroMinutesPerDegree = 60LL * 1000000LL;
constexpr std::size_t kAngleCapacity = 32;

// Writes the size of the angle only; FixFromPoint passes the sign on as a hemisphere. With three
// degree digits, 7.25 is 435000000 micro-minutes, that is 7 whole degrees and 15000000 left over,
// so the text is "00715.000000".
void PutAngle(double degrees, int degreeDigits, char* text)
{
    // Whole micro-minutes first, so that 59.9999999 minutes carries into the next degree.
    const long long total = std::llround(std::fabs(degrees) * static_cast<double>(kMicroMinutesPerDegree));
    const long long whole = total / kMicroMinutesPerDegree;
    const long long microMinutes = total % kMicroMinutesPerDegree;
    std::snprintf(text, kAngleCapacity, "%0*lld%02lld.%06lld", degreeDigits, whole, microMinutes / 1000000, microMinutes % 1000000);
}

} // namespace

// degrees is written only on success. "4807.038" with N has four digits before the point, so it
// splits into 48 degrees and 7.038 minutes and gives 48.1173.
bool DegreesFromNmea(const char* text, char hemisphere, bool longitude, double* degrees)
{
    int digitsBeforePoint = 0;
    bool point = false;
    bool fraction = false;
    for (const char* c = text; *c != 0; ++c) {
        // A second point, a sign or a space ends in the refusal below.
        if (*c == '.' && !point) {
            point = true;
        } else if (*c >= '0' && *c <= '9') {
            if (point)
                fraction = true;
            else
                ++digitsBeforePoint;
        } else {
            return false;
        }
    }
    // Two digits of whole minutes behind one to three of degrees.
    if (digitsBeforePoint < 3 || digitsBeforePoint > 5 || (point && !fraction))
        return false;
    int whole = 0;
    for (int i = 0; i < digitsBeforePoint - 2; ++i)
        whole = 10 * whole + (text[i] - '0');
    const double minutes = std::atof(text + digitsBeforePoint - 2);
    const char positive = longitude ? 'E' : 'N';
    const char negative = longitude ? 'W' : 'S';
    // The hemisphere must fit the axis: E or W on a latitude is refused, as is N or S on a
    // longitude.
    if (minutes >= 60.0 || (hemisphere != positive && hemisphere != negative))
        return false;
    const double value = whole + minutes / 60.0;
    // Tested with the minutes added, so "9000.0" passes as a latitude and "9000.1" does not.
    if (value > (longitude ? 180.0 : 90.0))
        return false;
    *degrees = hemisphere == negative ? -value : value;
    return true;
}

void FixFromPoint(const TrackPoint& point, GpsFix* fix)
{
    // One buffer serves all three texts, so each goes to its setter before the next overwrites it.
    char text[kAngleCapacity];
    PutAngle(point.latitude, 2, text);
    fix->SetLatitude(text);
    fix->SetLatitudeRef(point.latitude < 0.0 ? 'S' : 'N');
    PutAngle(point.longitude, 3, text);
    fix->SetLongitude(text);
    fix->SetLongitudeRef(point.longitude < 0.0 ? 'W' : 'E');
    // Beyond ten thousand kilometres an elevation is no altitude the block can hold as text.
    if (point.hasElevation && std::fabs(point.elevation) < 1e7)
        std::snprintf(text, 15, "%.2f", point.elevation);
    else
        text[0] = 0;
    // The longest altitude text, "-10000000.00" after rounding, has 12 characters and fits the 15
    // bytes allowed above.
    fix->SetAltitude(text);
    fix->SetAltitudeRef(0);
}
