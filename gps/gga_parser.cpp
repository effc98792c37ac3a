#include "gps/gga_parser.h"

#include <cstdlib>
#include <cstring>

#include "gps/gps_reader.h"
#include "settings/app_config.h"

namespace {

// The fix keeps the first 14 characters of a text; the checks below let it cut only fraction digits.
constexpr int FixTextLength = sizeof GpsFix::latitude - 1;
constexpr double LowestAltitude = -1000.0;
constexpr double HighestAltitude = 100000.0;

char LowerCase(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameTextIgnoringCase(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (LowerCase(*a) != LowerCase(*b))
            return false;
    }
    return *a == *b;
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

// Digits from text up to the first other character; their number.
int DigitRun(const char* text)
{
    int n = 0;
    while (IsDigit(text[n]))
        ++n;
    return n;
}

// Two upper-case letters of a talker that is not proprietary, then "GGA".
bool IsGgaIdentifier(const char* identifier)
{
    return IsUpper(identifier[0]) && identifier[0] != 'P' && IsUpper(identifier[1]) &&
           std::strcmp(identifier + 2, "GGA") == 0;
}

// GPS, DGPS, PPS, RTK fixed, RTK float and dead reckoning; not 0, manual input (7) or simulation (8).
bool IsFixQuality(const char* quality)
{
    return quality[0] >= '1' && quality[0] <= '6' && quality[1] == '\0';
}

// Degrees in exactly degreeDigits digits, then whole minutes in two, then an optional fraction:
// ddmm.mmm or dddmm.mmm, at most maxDegrees and only with zero minutes at maxDegrees.
bool IsAngle(const char* text, int degreeDigits, int maxDegrees)
{
    if (DigitRun(text) != degreeDigits + 2)
        return false;
    const char* rest = text + degreeDigits + 2;
    if (*rest == '.')
        rest += 1 + DigitRun(rest + 1);
    if (*rest != '\0')
        return false;
    int degrees = 0;
    for (int i = 0; i < degreeDigits; ++i)
        degrees = 10 * degrees + (text[i] - '0');
    const int minutes = 10 * (text[degreeDigits] - '0') + (text[degreeDigits + 1] - '0');
    if (degrees > maxDegrees || minutes >= 60)
        return false;
    if (degrees < maxDegrees)
        return true;
    for (const char* c = text + degreeDigits; *c != '\0'; ++c) {
        if (*c != '0' && *c != '.')
            return false;
    }
    return true;
}

bool IsHemisphere(const char* text, char positive, char negative)
{
    return (text[0] == positive || text[0] == negative) && text[1] == '\0';
}

// A plain decimal number (no exponent, no "nan" or "inf") within the heights a receiver can be at,
// whose whole part survives the fix's cut to 14 characters.
bool IsAltitude(const char* text)
{
    const char* c = text;
    if (*c == '-' || *c == '+')
        ++c;
    const int whole = DigitRun(c);
    c += whole;
    const long wholeLength = c - text;
    int fraction = 0;
    if (*c == '.') {
        fraction = DigitRun(c + 1);
        c += 1 + fraction;
    }
    if (*c != '\0' || whole + fraction == 0 || wholeLength > FixTextLength)
        return false;
    const double metres = std::strtod(text, nullptr);
    return metres >= LowestAltitude && metres <= HighestAltitude;
}

} // namespace

bool CopyField(const char* line, const SentenceFields& fields, int k, char* destination, int capacity)
{
    const int length = fields.end[k] - fields.begin[k];
    if (length > capacity - 1)
        return false;
    std::memcpy(destination, line + fields.begin[k], static_cast<std::size_t>(length));
    destination[length] = '\0';
    return true;
}

GgaVerdict ParseGga(const char* line, GgaSentence* sentence)
{
    if (line[0] != '$')
        return GgaVerdict::NotASentence;

    unsigned char checksum = 0;
    SentenceFields fields{};
    fields.count = 1;
    fields.begin[1] = 1;
    int position = 1;
    for (; line[position] != '\0' && line[position] != '*'; ++position) {
        checksum ^= static_cast<unsigned char>(line[position]);
        if (line[position] == ',' && fields.count < MaxSentenceFields) {
            fields.end[fields.count] = position;
            fields.begin[++fields.count] = position + 1;
        }
    }
    // The last field recorded ends at the next comma, the '*' or the end of the line.
    int last = fields.begin[fields.count];
    while (line[last] != '\0' && line[last] != '*' && line[last] != ',')
        ++last;
    fields.end[fields.count] = last;

    static const char hexDigits[] = "0123456789abcdef";
    sentence->computedChecksum[0] = hexDigits[checksum >> 4];
    sentence->computedChecksum[1] = hexDigits[checksum & 0x0F];
    sentence->computedChecksum[2] = '\0';
    sentence->receivedChecksum = line[position] == '*' ? line + position + 1 : line + position;
    if (!SameTextIgnoringCase(sentence->computedChecksum, sentence->receivedChecksum))
        return GgaVerdict::ChecksumFailed;

    // The altitude must be followed by its unit.
    if (fields.count < GgaAltitudeUnit)
        return GgaVerdict::TooFewFields;
    char identifier[GgaIdentifierCapacity];
    if (!CopyField(line, fields, GgaIdentifier, identifier, GgaIdentifierCapacity) || !IsGgaIdentifier(identifier))
        return GgaVerdict::NotGga;

    const struct {
        int field;
        char* text;
    } texts[] = {
        {GgaFixQuality, sentence->fixQuality}, {GgaLatitude, sentence->latitude},
        {GgaLatitudeRef, sentence->latitudeRef}, {GgaLongitude, sentence->longitude},
        {GgaLongitudeRef, sentence->longitudeRef}, {GgaAltitude, sentence->altitude},
        {GgaAltitudeUnit, sentence->altitudeUnit},
    };
    for (const auto& t : texts) {
        if (!CopyField(line, fields, t.field, t.text, GgaTextCapacity))
            return GgaVerdict::FieldTooLong;
    }

    if (!IsFixQuality(sentence->fixQuality))
        return GgaVerdict::NoFixQuality;
    if (!IsAngle(sentence->latitude, 2, 90))
        return GgaVerdict::BadLatitude;
    if (!IsHemisphere(sentence->latitudeRef, 'N', 'S'))
        return GgaVerdict::BadLatitudeRef;
    if (!IsAngle(sentence->longitude, 3, 180))
        return GgaVerdict::BadLongitude;
    if (!IsHemisphere(sentence->longitudeRef, 'E', 'W'))
        return GgaVerdict::BadLongitudeRef;
    if (!IsAltitude(sentence->altitude))
        return GgaVerdict::BadAltitude;
    if (std::strcmp(sentence->altitudeUnit, "M") != 0 && sentence->altitudeUnit[0] != '\0')
        return GgaVerdict::BadAltitudeUnit;
    return GgaVerdict::Fix;
}

const char* GgaVerdictText(GgaVerdict verdict)
{
    switch (verdict) {
    case GgaVerdict::NotASentence: return "not a sentence";
    case GgaVerdict::ChecksumFailed: return "checksum failed";
    case GgaVerdict::TooFewFields: return "too few fields";
    case GgaVerdict::NotGga: return "not a GGA sentence";
    case GgaVerdict::FieldTooLong: return "a field too long";
    case GgaVerdict::NoFixQuality: return "fix quality without a fix";
    case GgaVerdict::BadLatitude: return "latitude not ddmm.mmm within 90 degrees";
    case GgaVerdict::BadLatitudeRef: return "latitude hemisphere not N or S";
    case GgaVerdict::BadLongitude: return "longitude not dddmm.mmm within 180 degrees";
    case GgaVerdict::BadLongitudeRef: return "longitude hemisphere not E or W";
    case GgaVerdict::BadAltitude: return "altitude not a number from -1000 to 100000";
    case GgaVerdict::BadAltitudeUnit: return "altitude unit not M";
    case GgaVerdict::Fix: return "fix";
    }
    return "";
}

void LogGga(GgaVerdict verdict, const GgaSentence& sentence)
{
    if (verdict == GgaVerdict::ChecksumFailed)
        Config.Log(u"checksum failed,%hs,%hs\n", sentence.computedChecksum, sentence.receivedChecksum);
    if (verdict <= GgaVerdict::FieldTooLong)
        return;
    Config.Log(u"fixQuality = %hs\n", sentence.fixQuality);
    Config.Log(u"lat = %hs,%hs\n", sentence.latitude, sentence.latitudeRef);
    Config.Log(u"lng = %hs,%hs\n", sentence.longitude, sentence.longitudeRef);
    Config.Log(u"alt = %hs,%hs\n", sentence.altitude, sentence.altitudeUnit);
    if (verdict != GgaVerdict::Fix)
        Config.Log(u"no fix: %hs\n", GgaVerdictText(verdict));
}

void StoreGga(const GgaSentence& sentence, GpsFix* fix)
{
    fix->SetLatitude(sentence.latitude);
    fix->SetLatitudeRef(sentence.latitudeRef[0]);
    fix->SetLongitude(sentence.longitude);
    fix->SetLongitudeRef(sentence.longitudeRef[0]);
    fix->SetAltitude(sentence.altitude);
    fix->SetAltitudeRef(0);
}

bool ParseSentence(const char* line)
{
    GgaSentence sentence{};
    const GgaVerdict verdict = ParseGga(line, &sentence);
    LogGga(verdict, sentence);
    if (verdict <= GgaVerdict::FieldTooLong)
        return false;

    // A sentence without a fix leaves the texts of the last fix; nothing shows them while FixValid is clear.
    const bool fix = verdict == GgaVerdict::Fix;
    WaitForSingleObject(FixLock, INFINITE);
    FixValid = fix;
    if (fix)
        StoreGga(sentence, &CurrentFix);
    ReleaseMutex(FixLock);

    PostMessageW(MainWindowHandle, WM_GPS_UPDATED, 0, 0);
    return fix;
}
