#include "gps/gga_parser.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "gps/gps_reader.h"
#include "settings/app_config.h"
#include "report/log.h"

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

// Two upper-case letters of a talker that is not proprietary, then the sentence type.
bool IsTalkerIdentifier(const char* identifier, const char* type)
{
    return IsUpper(identifier[0]) && identifier[0] != 'P' && IsUpper(identifier[1]) &&
           std::strcmp(identifier + 2, type) == 0;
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

// Splits a line that starts with '$' into its fields and checks its checksum: false when the two
// hexadecimal digits behind '*' are not the XOR of the characters between '$' and '*'.
bool SplitSentence(const char* line, SentenceFields* fields, char* computedChecksum, const char** receivedChecksum)
{
    unsigned char checksum = 0;
    *fields = SentenceFields{};
    fields->count = 1;
    fields->begin[1] = 1;
    int position = 1;
    for (; line[position] != '\0' && line[position] != '*'; ++position) {
        checksum ^= static_cast<unsigned char>(line[position]);
        if (line[position] == ',' && fields->count < MaxSentenceFields) {
            fields->end[fields->count] = position;
            fields->begin[++fields->count] = position + 1;
        }
    }
    // The last field recorded ends at the next comma, the '*' or the end of the line.
    int last = fields->begin[fields->count];
    while (line[last] != '\0' && line[last] != '*' && line[last] != ',')
        ++last;
    fields->end[fields->count] = last;

    static const char hexDigits[] = "0123456789abcdef";
    computedChecksum[0] = hexDigits[checksum >> 4];
    computedChecksum[1] = hexDigits[checksum & 0x0F];
    computedChecksum[2] = '\0';
    *receivedChecksum = line[position] == '*' ? line + position + 1 : line + position;
    return SameTextIgnoringCase(computedChecksum, *receivedChecksum);
}

// The receiver's last RMC moment and the tick it came at, for the date of the GGA fixes after it;
// reader thread only.
UtcMillis ReceiverMoment = 0;
DWORD ReceiverTick = 0;
int UndatedFixes = 0;
// A receiver sends its RMC after its GGA of the same second: this many fixes wait for one before
// the system clock's date is taken.
constexpr int FixesBeforeSystemDate = 2;

// The UTC moment of a fix with the GGA time text; 0 when it has none or its date is not known yet.
UtcMillis FixMoment(const char* time)
{
    UtcMillis timeOfDay = 0;
    if (!ParseNmeaTime(time, &timeOfDay))
        return 0;
    if (ReceiverMoment != 0)
        return NearestMoment(ReceiverMoment + (GetTickCount() - ReceiverTick), timeOfDay);
    if (++UndatedFixes <= FixesBeforeSystemDate)
        return 0;
    return NearestMoment(SystemUtcNow(), timeOfDay);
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
    SentenceFields fields;
    if (!SplitSentence(line, &fields, sentence->computedChecksum, &sentence->receivedChecksum))
        return GgaVerdict::ChecksumFailed;

    // The altitude must be followed by its unit.
    if (fields.count < GgaAltitudeUnit)
        return GgaVerdict::TooFewFields;
    char identifier[GgaIdentifierCapacity];
    if (!CopyField(line, fields, GgaIdentifier, identifier, GgaIdentifierCapacity) || !IsTalkerIdentifier(identifier, "GGA"))
        return GgaVerdict::NotGga;

    const struct {
        int field;
        char* text;
    } texts[] = {
        {GgaTime, sentence->time}, {GgaFixQuality, sentence->fixQuality}, {GgaLatitude, sentence->latitude},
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

bool ParseRmc(const char* line, UtcMillis* moment)
{
    SentenceFields fields;
    char computed[3];
    const char* received = nullptr;
    if (line[0] != '$' || !SplitSentence(line, &fields, computed, &received) || fields.count < RmcDate)
        return false;
    char identifier[GgaIdentifierCapacity];
    if (!CopyField(line, fields, RmcIdentifier, identifier, GgaIdentifierCapacity) || !IsTalkerIdentifier(identifier, "RMC"))
        return false;
    const int numbers[] = {RmcTime, RmcStatus, RmcLatitude, RmcLatitudeRef, RmcLongitude, RmcLongitudeRef, RmcDate};
    char texts[std::size(numbers)][GgaTextCapacity];
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        if (!CopyField(line, fields, numbers[i], texts[i], GgaTextCapacity))
            return false;
    }
    // From NMEA 2.3 on, a mode follows; N says there is no fix whatever the status says.
    char mode[GgaTextCapacity] = "";
    if (fields.count >= RmcMode && !CopyField(line, fields, RmcMode, mode, GgaTextCapacity))
        return false;
    UtcMillis timeOfDay = 0;
    long long days = 0;
    if (std::strcmp(texts[1], "A") != 0 || mode[0] == 'N' || !IsAngle(texts[2], 2, 90) ||
        !IsHemisphere(texts[3], 'N', 'S') || !IsAngle(texts[4], 3, 180) || !IsHemisphere(texts[5], 'E', 'W') ||
        !ParseNmeaTime(texts[0], &timeOfDay) || !ParseNmeaDate(texts[6], &days))
        return false;
    *moment = days * kMillisPerDay + timeOfDay;
    return true;
}

void ForgetReceiverDate()
{
    ReceiverMoment = 0;
    UndatedFixes = 0;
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
        Log(u"checksum failed,%hs,%hs\n", sentence.computedChecksum, sentence.receivedChecksum);
    if (verdict <= GgaVerdict::FieldTooLong)
        return;
    Log(u"fixQuality = %hs\n", sentence.fixQuality);
    Log(u"lat = %hs,%hs\n", sentence.latitude, sentence.latitudeRef);
    Log(u"lng = %hs,%hs\n", sentence.longitude, sentence.longitudeRef);
    Log(u"alt = %hs,%hs\n", sentence.altitude, sentence.altitudeUnit);
    if (verdict != GgaVerdict::Fix)
        Log(u"no fix: %hs\n", GgaVerdictText(verdict));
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
    UtcMillis dated = 0;
    if (ParseRmc(line, &dated)) {
        ReceiverMoment = dated;
        ReceiverTick = GetTickCount();
        return false;
    }
    GgaSentence sentence{};
    const GgaVerdict verdict = ParseGga(line, &sentence);
    LogGga(verdict, sentence);
    if (verdict <= GgaVerdict::FieldTooLong)
        return false;

    // A sentence without a fix leaves the texts of the last fix; nothing shows them while FixValid is clear.
    const bool fix = verdict == GgaVerdict::Fix;
    const UtcMillis moment = fix ? FixMoment(sentence.time) : 0;
    WaitForSingleObject(FixLock, INFINITE);
    FixValid = fix;
    if (fix) {
        StoreGga(sentence, &CurrentFix);
        CurrentFixTime = moment;
    }
    ReleaseMutex(FixLock);

    PostMessageW(MainWindowHandle, WM_GPS_UPDATED, 0, 0);
    return fix;
}
