// SPDX-License-Identifier: GPL-3.0-or-later
#include "geotag/gps_ifd.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A fix text copied so that a missing terminator or stale bytes behind it are never read.
struct FixText {
    char text[16];
    std::size_t length;

    explicit FixText(const char (&field)[15])
    {
        std::memcpy(text, field, sizeof field);
        text[sizeof field] = 0;
        length = std::strlen(text);
    }

    // A position the text does not reach contributes 0, not the code of what lies behind it.
    int Digit(std::size_t i) const { return i < length ? text[i] - 48 : 0; }
    double NumberFrom(std::size_t i) const { return i <= length ? std::atof(text + i) : 0.0; }
};

// Rounds to the nearest integer in 32 bits; out-of-range and NaN values are clamped.
DWORD Round(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<DWORD>(std::floor(value + 0.5));
}

std::vector<BYTE> Rationals(const DWORD* numbers, std::size_t count, ByteOrder order)
{
    std::vector<BYTE> value(4 * count);
    for (std::size_t i = 0; i < count; ++i)
        WriteU32(value.data() + 4 * i, numbers[i], order);
    return value;
}

// Degrees, minutes and hundredths of seconds of an NMEA ddmm.mmmm (or dddmm.mmmm) text; rounding
// may carry a whole minute into the minutes and degrees.
GpsAngle Angle(const FixText& t, std::size_t degreeDigits)
{
    DWORD degrees = 0;
    for (std::size_t i = 0; i < degreeDigits; ++i)
        degrees = 10 * degrees + static_cast<DWORD>(t.Digit(i));
    DWORD minutes = static_cast<DWORD>(10 * t.Digit(degreeDigits) + t.Digit(degreeDigits + 1));
    DWORD hundredths = Round(t.NumberFrom(degreeDigits + 2) * 6000.0);
    if (hundredths >= 6000) {
        hundredths -= 6000;
        if (++minutes == 60) {
            minutes = 0;
            ++degrees;
        }
    }
    return {degrees, minutes, hundredths};
}

std::vector<BYTE> AngleRationals(const GpsAngle& angle, ByteOrder order)
{
    const DWORD numbers[6] = {angle.degrees, 1, angle.minutes, 1, angle.hundredths, 100};
    return Rationals(numbers, 6, order);
}

// Below sea level the text keeps its minus sign; Exif wants the magnitude and reference 1.
double Metres(const GpsFix& fix)
{
    return FixText(fix.altitude).NumberFrom(0);
}

constexpr DWORD kHundredths = 100;

// One rational of hundredths.
std::vector<BYTE> Hundredths(double value, ByteOrder order)
{
    const DWORD numbers[2] = {Round(value * kHundredths), kHundredths};
    return Rationals(numbers, 2, order);
}

// Degrees to a hundredth, below 360: a course that rounds up to 360 is north.
std::vector<BYTE> Course(double degrees, ByteOrder order)
{
    constexpr DWORD FullCircle = 360 * kHundredths;
    const DWORD numbers[2] = {Round(degrees * kHundredths) % FullCircle, kHundredths};
    return Rationals(numbers, 2, order);
}

// Hours, minutes and seconds, to the millisecond when the receiver gave a fraction.
std::vector<BYTE> TimeStamp(UtcMillis timeOfDay, ByteOrder order)
{
    constexpr DWORD PerSecond = kMillisPerSecond;
    constexpr DWORD PerMinute = 60 * PerSecond;
    const DWORD millis = static_cast<DWORD>(timeOfDay % kMillisPerDay);
    const DWORD seconds = millis / PerSecond;
    const bool whole = millis % PerSecond == 0;
    const DWORD numbers[6] = {seconds / 3600, 1, seconds / 60 % 60, 1, whole ? seconds % 60 : millis % PerMinute,
                              whole ? 1 : PerSecond};
    return Rationals(numbers, 6, order);
}

// An ASCII field of text and its terminator.
TiffField Ascii(WORD tag, const char* text)
{
    std::vector<BYTE> value(text, text + std::strlen(text) + 1);
    const DWORD count = static_cast<DWORD>(value.size());
    return {tag, kTypeAscii, count, std::move(value)};
}

} // namespace

GpsAngle LatitudeOf(const GpsFix& fix)
{
    return Angle(FixText(fix.latitude), 2);
}

GpsAngle LongitudeOf(const GpsFix& fix)
{
    return Angle(FixText(fix.longitude), 3);
}

DWORD AltitudeHundredths(const GpsFix& fix)
{
    return Round(std::fabs(Metres(fix)) * 100.0);
}

BYTE AltitudeRefOf(const GpsFix& fix)
{
    return Metres(fix) < 0.0 ? 1 : fix.altitudeRef;
}

std::vector<TiffField> GpsFields(const GpsFix& fix, ByteOrder order)
{
    const FixDetails& details = fix.details;
    std::vector<TiffField> fields = {
        {kTagGpsVersionId, kTypeByte, 4, {2, 2, 0, 0}},
        {kTagGpsLatitudeRef, kTypeAscii, 2, {static_cast<BYTE>(fix.latitudeRef), 0}},
        {kTagGpsLatitude, kTypeRational, 3, AngleRationals(LatitudeOf(fix), order)},
        {kTagGpsLongitudeRef, kTypeAscii, 2, {static_cast<BYTE>(fix.longitudeRef), 0}},
        {kTagGpsLongitude, kTypeRational, 3, AngleRationals(LongitudeOf(fix), order)},
    };
    if (fix.HasAltitude()) {
        const DWORD height[2] = {AltitudeHundredths(fix), kHundredths};
        fields.push_back({kTagGpsAltitudeRef, kTypeByte, 1, {AltitudeRefOf(fix)}});
        fields.push_back({kTagGpsAltitude, kTypeRational, 1, Rationals(height, 2, order)});
    }
    if (details.timeOfDay >= 0)
        fields.push_back({kTagGpsTimeStamp, kTypeRational, 3, TimeStamp(details.timeOfDay, order)});
    if (details.satellites >= 0)
        fields.push_back(Ascii(kTagGpsSatellites, std::to_string(details.satellites).c_str()));
    const int dimensions = fix.Dimensions();
    fields.push_back(Ascii(kTagGpsMeasureMode, dimensions == 3 ? "3" : "2"));
    // Exif's DOP is the horizontal one of a 2D measurement and the positional one of a 3D one.
    const double dop = dimensions == 3 && !std::isnan(details.pdop) ? details.pdop : details.hdop;
    if (!std::isnan(dop))
        fields.push_back({kTagGpsDop, kTypeRational, 1, Hundredths(dop, order)});
    if (!std::isnan(details.speedKmh)) {
        fields.push_back(Ascii(kTagGpsSpeedRef, "K"));
        fields.push_back({kTagGpsSpeed, kTypeRational, 1, Hundredths(details.speedKmh, order)});
    }
    if (!std::isnan(details.course)) {
        fields.push_back(Ascii(kTagGpsTrackRef, "T"));
        fields.push_back({kTagGpsTrack, kTypeRational, 1, Course(details.course, order)});
    }
    if (details.days >= 0) {
        int year = 0;
        int month = 0;
        int day = 0;
        CivilFromDays(details.days, &year, &month, &day);
        char text[sizeof "YYYY:MM:DD"];
        std::snprintf(text, sizeof text, "%04d:%02d:%02d", year, month, day);
        fields.push_back(Ascii(kTagGpsDateStamp, text));
    }
    return fields;
}

std::vector<BYTE> BuildGpsIfd(const GpsFix& fix, DWORD base, ByteOrder order)
{
    const std::vector<TiffField> fields = GpsFields(fix, order);
    TiffSpace space(base);
    const DWORD table = space.Take(IfdTableSize(fields.size()));
    std::vector<BYTE> tiff(table);
    PutIfd(fields, table, 0, order, space, tiff);
    tiff.erase(tiff.begin(), tiff.begin() + table);
    return tiff;
}
