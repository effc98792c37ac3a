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

// A complete XMP packet with the fix's GPS properties; fixTime is its UTC moment, 0 when unknown.
std::string NewSidecar(const GpsFix& fix, UtcMillis fixTime);

// source, a sidecar read from the camera's folder, with the fix's GPS properties added as a
// description of their own and every other byte kept. It is parsed without a DTD and so without
// entities of its own; a sidecar that holds a position already is refused as a photo with one is.
Reason AddToSidecar(const std::string& source, const GpsFix& fix, UtcMillis fixTime, std::string* sidecar);
