// The two pieces of new data every geotagged photo gets: the IFD0 entry that points at the GPS IFD,
// and the GPS IFD block itself.
#pragma once

#include "geotag/byte_order.h"
#include "gps/gps_fix.h"

constexpr DWORD GpsIfdSize() { return 146; }

// Tag 0x8825, type LONG, count 1 in the file's order (8 bytes); the caller writes the value after it.
const BYTE* GpsPointerHead(ByteOrder order);

// The GPS IFD block for fix, built to stand at TIFF offset base; the buffer is overwritten by the next call.
const BYTE* BuildGpsIfd(const GpsFix& fix, DWORD base, ByteOrder order);
