// SPDX-License-Identifier: GPL-3.0-or-later
// When a photo was taken by its camera's clock: DateTimeOriginal and OffsetTimeOriginal from the
// Exif IFD of a JPEG's APP1 segment right after SOI, or of a RAW or HEIF photo wherever its format
// keeps it. The photo is only read.
#pragma once

#include "platform/kernel.h"
#include "report/reason.h"
#include "track/utc_time.h"

// Make, Model and BodySerialNumber joined by spaces, cut to fit.
constexpr std::size_t kCameraCapacity = 64;

struct PhotoTime {
    UtcMillis cameraTime; // DateTimeOriginal read as if it were UTC
    bool hasZone;
    int zoneSeconds; // OffsetTimeOriginal, when the camera wrote one
    char camera[kCameraCapacity]; // empty when the photo names none
};

// No failure when the time was read; otherwise why not ("the photo has no DateTimeOriginal"), with the errno when the
// photo cannot be opened.
[[nodiscard]] Reason ReadPhotoTime(LPCWSTR path, PhotoTime* time);
