// The GPS IFD of a geotagged photo, built from the fix as a list of fields so that more of the fix
// can go in as fields of their own.
#pragma once

#include <vector>

#include "geotag/byte_order.h"
#include "geotag/ifd_entry.h"
#include "gps/gps_fix.h"

constexpr WORD kTagGpsVersionId = 0x0000;
constexpr WORD kTagGpsLatitudeRef = 0x0001;
constexpr WORD kTagGpsLatitude = 0x0002;
constexpr WORD kTagGpsLongitudeRef = 0x0003;
constexpr WORD kTagGpsLongitude = 0x0004;
constexpr WORD kTagGpsAltitudeRef = 0x0005;
constexpr WORD kTagGpsAltitude = 0x0006;

// An angle as the GPS IFD keeps it: degrees, minutes and hundredths of seconds.
struct GpsAngle {
    DWORD degrees;
    DWORD minutes;
    DWORD hundredths;
};
// The fix's latitude and longitude, and its altitude in hundredths of metres with its reference
// (1 below sea level), as the GPS IFD carries them; a sidecar gives the same numbers.
GpsAngle LatitudeOf(const GpsFix& fix);
GpsAngle LongitudeOf(const GpsFix& fix);
DWORD AltitudeHundredths(const GpsFix& fix);
BYTE AltitudeRefOf(const GpsFix& fix);

// GPSVersionID 2.2.0.0, latitude, longitude and altitude with their references, in tag order;
// seconds and metres rounded to the nearest hundredth.
std::vector<TiffField> GpsFields(const GpsFix& fix, ByteOrder order);

// The GPS IFD as one block, its table first and its values behind it, to stand at TIFF offset base.
std::vector<BYTE> BuildGpsIfd(const GpsFix& fix, DWORD base, ByteOrder order);
