// SPDX-License-Identifier: GPL-3.0-or-later
#include "gps/nmea/fields.h"

#include <charconv>

#include "gps/gps_fix.h"

namespace nmea {

namespace {

// The fix keeps the first 14 characters of a text; the checks below let it cut only fraction digits.
constexpr std::size_t FixTextLength = sizeof GpsFix::latitude - 1;
constexpr double LowestAltitude = -1000.0;
constexpr double HighestAltitude = 100000.0;

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::size_t DigitRun(std::string_view text)
{
    std::size_t n = 0;
    while (n < text.size() && IsDigit(text[n]))
        ++n;
    return n;
}

// Digits with at most one point among or after them, at least one digit, nothing else; the
// number of digits before the point into whole.
bool IsPlainDecimal(std::string_view text, std::size_t* whole)
{
    *whole = DigitRun(text);
    std::string_view rest = text.substr(*whole);
    std::size_t fraction = 0;
    if (!rest.empty() && rest[0] == '.') {
        fraction = DigitRun(rest.substr(1));
        rest.remove_prefix(1 + fraction);
    }
    return rest.empty() && *whole + fraction > 0;
}

// Degrees in exactly degreeDigits digits, then whole minutes in two, then an optional fraction:
// ddmm.mmm or dddmm.mmm, at most maxDegrees and only with zero minutes at maxDegrees.
bool IsAngle(std::string_view text, std::size_t degreeDigits, int maxDegrees)
{
    if (DigitRun(text) != degreeDigits + 2)
        return false;
    std::string_view rest = text.substr(degreeDigits + 2);
    if (!rest.empty() && rest[0] == '.')
        rest.remove_prefix(1 + DigitRun(rest.substr(1)));
    if (!rest.empty())
        return false;
    int degrees = 0;
    for (std::size_t i = 0; i < degreeDigits; ++i)
        degrees = 10 * degrees + (text[i] - '0');
    const int minutes = 10 * (text[degreeDigits] - '0') + (text[degreeDigits + 1] - '0');
    if (degrees > maxDegrees || minutes >= 60)
        return false;
    return degrees < maxDegrees || text.substr(degreeDigits).find_first_not_of("0.") == std::string_view::npos;
}

bool IsHemisphere(std::string_view text, char positive, char negative)
{
    return text.size() == 1 && (text[0] == positive || text[0] == negative);
}

} // namespace

Verdict ReadPosition(const Sentence& sentence, int first, Position* position)
{
    position->latitude = sentence.Field(first);
    position->latitudeRef = sentence.Field(first + 1);
    position->longitude = sentence.Field(first + 2);
    position->longitudeRef = sentence.Field(first + 3);
    if (!IsAngle(position->latitude, 2, 90))
        return Verdict::BadLatitude;
    if (!IsHemisphere(position->latitudeRef, 'N', 'S'))
        return Verdict::BadLatitudeRef;
    if (!IsAngle(position->longitude, 3, 180))
        return Verdict::BadLongitude;
    if (!IsHemisphere(position->longitudeRef, 'E', 'W'))
        return Verdict::BadLongitudeRef;
    return Verdict::Fix;
}

// No exponent, no "nan" or "inf", and a whole part that survives the fix's cut to 14 characters.
bool IsAltitude(std::string_view text)
{
    const bool hasSign = !text.empty() && (text[0] == '-' || text[0] == '+');
    std::size_t whole = 0;
    if (!IsPlainDecimal(text.substr(hasSign ? 1 : 0), &whole))
        return false;
    const std::size_t kept = whole + (hasSign ? 1 : 0);
    // The fix keeps FixTextLength characters: a longer text must keep its point and centimetres.
    constexpr std::size_t kPointAndCentimetres = 3;
    if (kept > FixTextLength || (text.size() > FixTextLength && kept + kPointAndCentimetres > FixTextLength))
        return false;
    // from_chars takes no leading '+'.
    const std::string_view number = text[0] == '+' ? text.substr(1) : text;
    double metres = 0.0;
    std::from_chars(number.data(), number.data() + number.size(), metres);
    return metres >= LowestAltitude && metres <= HighestAltitude;
}

int ReadCount(std::string_view text)
{
    // More digits than any receiver has channels would overflow nothing but mean nothing either.
    constexpr std::size_t MaxCountDigits = 3;
    int count = 0;
    if (text.empty() || text.size() > MaxCountDigits || DigitRun(text) != text.size())
        return -1;
    std::from_chars(text.data(), text.data() + text.size(), count);
    return count;
}

double ReadDecimal(std::string_view text)
{
    double value = kUnknown;
    std::size_t whole = 0;
    if (IsPlainDecimal(text, &whole))
        std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

Verdict ReadStatus(std::string_view status, std::string_view mode)
{
    if (status != "A")
        return Verdict::StatusVoid;
    // N says there is no fix whatever the status says.
    return mode == "N" ? Verdict::ModeNoFix : Verdict::Fix;
}

Verdict ReadTime(std::string_view text, UtcMillis* millisOfDay)
{
    *millisOfDay = -1;
    if (text.empty())
        return Verdict::Fix;
    return ParseNmeaTime(text, millisOfDay) ? Verdict::Fix : Verdict::BadTime;
}

} // namespace nmea
