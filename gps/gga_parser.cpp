#include "gps/gga_parser.h"

#include <cstring>

#include "gps/gps_reader.h"
#include "settings/app_config.h"

namespace {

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

WCHAR Wide(char c)
{
    return static_cast<WCHAR>(static_cast<unsigned char>(c));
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

    // The altitude must be followed by a comma.
    if (fields.count <= GgaAltitude)
        return GgaVerdict::TooFewFields;
    char identifier[GgaIdentifierCapacity];
    if (!CopyField(line, fields, GgaIdentifier, identifier, GgaIdentifierCapacity) ||
        std::strcmp(identifier, "GPGGA") != 0)
        return GgaVerdict::NotGga;

    sentence->fixQuality = line[fields.begin[GgaFixQuality]];
    if (!CopyField(line, fields, GgaLatitude, sentence->latitude, GgaTextCapacity))
        return GgaVerdict::LatitudeTooLong;
    sentence->latitudeRef = line[fields.begin[GgaLatitudeRef]];
    if (!CopyField(line, fields, GgaLongitude, sentence->longitude, GgaTextCapacity))
        return GgaVerdict::LongitudeTooLong;
    sentence->longitudeRef = line[fields.begin[GgaLongitudeRef]];
    if (!CopyField(line, fields, GgaAltitude, sentence->altitude, GgaTextCapacity))
        return GgaVerdict::AltitudeTooLong;
    // An empty fix-quality field shows the comma that ends it: no fix either.
    sentence->fix = sentence->fixQuality != '0' && sentence->fixQuality != ',';
    return GgaVerdict::Taken;
}

void LogGga(GgaVerdict verdict, const GgaSentence& sentence)
{
    if (verdict == GgaVerdict::ChecksumFailed)
        Config.Log(u"checksum failed,%hs,%hs\n", sentence.computedChecksum, sentence.receivedChecksum);
    if (verdict >= GgaVerdict::LatitudeTooLong)
        Config.Log(u"fixQuality = %hc\n", sentence.fixQuality);
    if (verdict >= GgaVerdict::LongitudeTooLong)
        Config.Log(u"lat = %hs,%c\n", sentence.latitude, Wide(sentence.latitudeRef));
    if (verdict >= GgaVerdict::AltitudeTooLong)
        Config.Log(u"lng = %hs,%c\n", sentence.longitude, Wide(sentence.longitudeRef));
    if (verdict == GgaVerdict::Taken)
        Config.Log(u"alt = %hs\n", sentence.altitude);
}

void StoreGga(const GgaSentence& sentence, GpsFix* fix)
{
    fix->SetLatitude(sentence.latitude);
    fix->SetLatitudeRef(sentence.latitudeRef);
    fix->SetLongitude(sentence.longitude);
    fix->SetLongitudeRef(sentence.longitudeRef);
    fix->SetAltitude(sentence.altitude);
    fix->SetAltitudeRef(0);
}

void ParseSentence(const char* line)
{
    GgaSentence sentence{};
    const GgaVerdict verdict = ParseGga(line, &sentence);
    LogGga(verdict, sentence);
    if (verdict != GgaVerdict::Taken)
        return;

    WaitForSingleObject(FixLock, INFINITE);
    FixValid = sentence.fix;
    StoreGga(sentence, &CurrentFix);
    ReleaseMutex(FixLock);

    PostMessageW(MainWindowHandle, WM_GPS_UPDATED, 0, 0);
}
