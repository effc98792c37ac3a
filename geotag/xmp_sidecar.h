// SPDX-License-Identifier: GPL-3.0-or-later
// The XMP sidecar that carries a RAW photo's position: the Exif schema's GPS properties, in a packet
// of its own or added to the sidecar the photo came with.
#pragma once

#include <string>

#include "gps/gps_fix.h"
#include "report/reason.h"

namespace refusal {
inline constexpr char16_t kSidecarNotXmp[] = u"source sidecar not XMP";
} // namespace refusal

// A complete XMP packet with the GPS properties of the fields the GPS IFD gets from the fix; fixTime,
// the UTC moment the position stands for (0 when unknown), is the time stamp of a fix without a date
// of its own.
std::string NewSidecar(const GpsFix& fix, UtcMillis fixTime);

// source, a sidecar read from the camera's folder, with the fix's GPS properties added as a
// description of their own and every other byte kept. It is parsed without a DTD and so without
// entities of its own; a sidecar that holds a position already is refused as a photo with one is.
Reason AddToSidecar(const std::string& source, const GpsFix& fix, UtcMillis fixTime, std::string* sidecar);
