// SPDX-License-Identifier: GPL-3.0-or-later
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
constexpr WORD kTagGpsTimeStamp = 0x0007;
constexpr WORD kTagGpsSatellites = 0x0008;
constexpr WORD kTagGpsMeasureMode = 0x000A;
constexpr WORD kTagGpsDop = 0x000B;
constexpr WORD kTagGpsSpeedRef = 0x000C;
constexpr WORD kTagGpsSpeed = 0x000D;
constexpr WORD kTagGpsTrackRef = 0x000E;
constexpr WORD kTagGpsTrack = 0x000F;
constexpr WORD kTagGpsDateStamp = 0x001D;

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

// GPSVersionID 2.2.0.0, latitude and longitude with their references, in tag order, then what the
// fix knows of: the altitude, the UTC time, the satellites, 2D or 3D, the DOP, the speed in km/h,
// the true course and the UTC date; seconds, metres, km/h and degrees rounded to the nearest
// hundredth.
std::vector<TiffField> GpsFields(const GpsFix& fix, ByteOrder order);

// The GPS IFD as one block, its table first and its values behind it, to stand at TIFF offset base.
std::vector<BYTE> BuildGpsIfd(const GpsFix& fix, DWORD base, ByteOrder order);
