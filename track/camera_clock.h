// SPDX-License-Identifier: GPL-3.0-or-later
// The camera clocks as the photos of one capture show them: for each camera its photos' offsets
// (the UTC moment a photo was saved less its DateTimeOriginal), and a median only where the photos
// agree on it.
#pragma once

#include <cstddef>

#include "track/photo_time.h"
#include "track/utc_time.h"

class CameraClock {
public:
    static constexpr int kCapacity = 4096;
    // A median is learned from at least this many photos within kAgreementMs of it.
    static constexpr int kAgreeing = 3;
    static constexpr UtcMillis kAgreementMs = 5 * kMillisPerSecond;

    void Clear() { count = 0; }
    // Keeps the offsets sorted; past kCapacity photos the median stays that of the first ones.
    void Add(UtcMillis offset);
    int Count() const { return count; }
    // The median of the offsets so far (the mean of the middle two for an even count); 0 for none.
    UtcMillis Median() const;
    // How many offsets lie within kAgreementMs of the median.
    int Agreeing() const;
    bool Consistent() const { return Agreeing() >= kAgreeing; }

private:
    UtcMillis offsets[kCapacity];
    int count = 0;
};

// One clock for each camera of a capture, told apart by Make, Model and serial number.
struct CameraMedian {
    char camera[kCameraCapacity];
    UtcMillis median;
    int photos;
};

class CameraClocks {
public:
    static constexpr int kCameras = 8;

    void Clear() { cameras = 0; }
    // The clock of camera, a new one for a camera not seen yet; null when kCameras are taken.
    CameraClock* For(const char* camera);
    // The medians of the cameras whose photos agree, into medians (kCameras records); how many.
    int Learned(CameraMedian* medians) const;

private:
    char names[kCameras][kCameraCapacity];
    CameraClock clocks[kCameras];
    int cameras = 0;
};
