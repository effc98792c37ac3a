#include "geotag/gps_ifd.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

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
    const BYTE altitudeRef = AltitudeRefOf(fix);
    const DWORD height[2] = {AltitudeHundredths(fix), 100};

    return {
        {kTagGpsVersionId, kTypeByte, 4, {2, 2, 0, 0}},
        {kTagGpsLatitudeRef, kTypeAscii, 2, {static_cast<BYTE>(fix.latitudeRef), 0}},
        {kTagGpsLatitude, kTypeRational, 3, AngleRationals(LatitudeOf(fix), order)},
        {kTagGpsLongitudeRef, kTypeAscii, 2, {static_cast<BYTE>(fix.longitudeRef), 0}},
        {kTagGpsLongitude, kTypeRational, 3, AngleRationals(LongitudeOf(fix), order)},
        {kTagGpsAltitudeRef, kTypeByte, 1, {altitudeRef}},
        {kTagGpsAltitude, kTypeRational, 1, Rationals(height, 2, order)},
    };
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
