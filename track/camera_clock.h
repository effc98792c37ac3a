// SPDX-License-Identifier: GPL-3.0-or-later
// The camera clocks as the photos of one capture show them: for each camera its photos' offsets
// (the UTC moment a photo was saved less its DateTimeOriginal), and a median only where the photos
// agree on it.
#pragma once

#include <cstddef>

#include "track/photo_time.h"
#include "track/utc_time.h"

// Every photo is counted; the median is taken over the newest kSample of them, so that memory stays
// bounded in a capture of weeks and a clock set anew during it is learned again.
class CameraClock {
public:
    static constexpr int kSample = 4096;
    // A median is learned from at least this many photos within kAgreementMs of it.
    static constexpr int kAgreeing = 3;
    static constexpr UtcMillis kAgreementMs = 5 * kMillisPerSecond;

    void Clear()
    {
        count = 0;
        sampled = 0;
        next = 0;
    }
    void Add(UtcMillis offset);
    // Every photo added since Clear.
    long long Count() const { return count; }
    // The photos the median is taken over: the newest kSample.
    int Sampled() const { return sampled; }
    // The median of the sample (the mean of the middle two for an even count); 0 for none.
    UtcMillis Median() const;
    // How many offsets of the sample lie within kAgreementMs of the median.
    int Agreeing() const;
    bool Consistent() const { return Agreeing() >= kAgreeing; }

private:
    UtcMillis sorted[kSample];  // the sample in order of offset
    UtcMillis arrived[kSample]; // the same in order of arrival, a ring whose oldest is at next once full
    int sampled = 0;
    int next = 0;
    long long count = 0;
};

// One clock for each camera of a capture, told apart by Make, Model and serial number.
struct CameraMedian {
    char camera[kCameraCapacity];
    UtcMillis median;
    long long photos;
};

class CameraClocks {
public:
    static constexpr int kCameras = 8;

    void Clear() { cameras = 0; }
    // The clock of camera, a new one for a camera not seen yet; null when kCameras are taken. index,
    // when given, is the camera's place, from 0 in the order first seen.
    CameraClock* For(const char* camera, int* index = nullptr);
    // The medians of the cameras whose photos agree, into medians (kCameras records); how many.
    int Learned(CameraMedian* medians) const;

private:
    char names[kCameras][kCameraCapacity];
    CameraClock clocks[kCameras];
    int cameras = 0;
};
