#include "gps/gga_parser.h"

#include <cstring>

#include "gps/gps_fix.h"
#include "gps/gps_reader.h"
#include "settings/app_config.h"

namespace {

constexpr int IdentifierCapacity = 6;
constexpr int PositionCapacity = 13;
// Fields 1 to 10 need entries 0 to 10, which the tenth comma fills.
constexpr int CommasToAltitude = 10;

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

bool CopyField(const char* line, const int* fieldStarts, int k, char* destination, int capacity)
{
    const int start = fieldStarts[k - 1];
    const int length = fieldStarts[k] - start - 1;
    if (length > capacity - 1)
        return false;
    if (length <= 0) {
        destination[0] = '\0';
        return true;
    }
    std::memcpy(destination, line + start, static_cast<std::size_t>(length));
    destination[length] = '\0';
    return true;
}

void ParseSentence(const char* line)
{
    if (line[0] != '$')
        return;

    unsigned char checksum = 0;
    int fieldStarts[FieldStartCount] = {1};
    int filled = 1;
    int position = 1;
    for (; line[position] != '\0' && line[position] != '*'; ++position) {
        checksum ^= static_cast<unsigned char>(line[position]);
        // Commas past the 19th have no entry left; a GGA sentence has 14.
        if (line[position] == ',' && filled < FieldStartCount)
            fieldStarts[filled++] = position + 1;
    }
    const char* received = line[position] == '*' ? line + position + 1 : line + position;
    static const char hexDigits[] = "0123456789abcdef";
    const char computed[3] = {hexDigits[checksum >> 4], hexDigits[checksum & 0x0F], '\0'};
    if (!SameTextIgnoringCase(computed, received)) {
        Config.Log(u"checksum failed,%hs,%hs\n", computed, received);
        return;
    }

    if (filled - 1 < CommasToAltitude)
        return;
    char identifier[IdentifierCapacity];
    if (!CopyField(line, fieldStarts, 1, identifier, IdentifierCapacity) || std::strcmp(identifier, "GPGGA") != 0)
        return;

    const char fixQuality = line[fieldStarts[6]];
    Config.Log(u"fixQuality = %hc\n", fixQuality);

    char latitude[PositionCapacity];
    if (!CopyField(line, fieldStarts, 3, latitude, PositionCapacity))
        return;
    const char latitudeRef = line[fieldStarts[3]];
    Config.Log(u"lat = %hs,%c\n", latitude, Wide(latitudeRef));

    char longitude[PositionCapacity];
    if (!CopyField(line, fieldStarts, 5, longitude, PositionCapacity))
        return;
    const char longitudeRef = line[fieldStarts[5]];
    Config.Log(u"lng = %hs,%c\n", longitude, Wide(longitudeRef));

    char altitude[PositionCapacity];
    if (!CopyField(line, fieldStarts, 10, altitude, PositionCapacity))
        return;
    Config.Log(u"alt = %hs\n", altitude);

    WaitForSingleObject(FixLock, INFINITE);
    // An empty fix-quality field shows the comma that ends it: no fix either.
    FixValid = fixQuality != '0' && fixQuality != ',';
    CurrentFix.SetLatitude(latitude);
    CurrentFix.SetLatitudeRef(latitudeRef);
    CurrentFix.SetLongitude(longitude);
    CurrentFix.SetLongitudeRef(longitudeRef);
    CurrentFix.SetAltitude(altitude);
    CurrentFix.SetAltitudeRef(0);
    ReleaseMutex(FixLock);

    PostMessageW(MainWindowHandle, WM_GPS_UPDATED, 0, 0);
}
