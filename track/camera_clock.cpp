// SPDX-License-Identifier: GPL-3.0-or-later
#include "track/camera_clock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// The sample is held twice: arrived says which offset is the oldest, and sorted lets Median read
// the middle without sorting. Both must change together.
void CameraClock::Add(UtcMillis offset)
{
    ++count;
    if (sampled == kSample) {
        // The value leaving the ring is surely in sorted. Among equal offsets it does not matter
        // which one goes.
        UtcMillis* const oldest = std::lower_bound(sorted, sorted + sampled, arrived[next]);
        std::copy(oldest + 1, sorted + sampled, oldest);
        --sampled;
    }
    arrived[next] = offset;
    next = (next + 1) % kSample;
    UtcMillis* const at = std::upper_bound(sorted, sorted + sampled, offset);
    // Copied from the back because the ranges overlap. There is room for one more, as a full
    // sample lost its oldest above.
    std::copy_backward(at, sorted + sampled, sorted + sampled + 1);
    *at = offset;
    ++sampled;
}

UtcMillis CameraClock::Median() const
{
    if (sampled == 0)
        return 0;
    if (sampled % 2 == 1)
        return sorted[sampled / 2];
    const UtcMillis low = sorted[sampled / 2 - 1];
    const UtcMillis high = sorted[sampled / 2];
    // Written so that the two offsets are never summed: 1000 and 1003 give 1000 + 3 / 2 = 1001.
    return low + (high - low) / 2;
}

int CameraClock::Agreeing() const
{
    const UtcMillis median = Median();
    return static_cast<int>(std::upper_bound(sorted, sorted + sampled, median + kAgreementMs) -
                            std::lower_bound(sorted, sorted + sampled, median - kAgreementMs));
}

CameraClock* CameraClocks::For(const char* camera, int* index)
{
    int at = 0;
    while (at < cameras && std::strcmp(names[at], camera) != 0)
        ++at;
    // Reached only when each place is taken and none has this name; a known camera is still found
    // when the table is full.
    if (at == kCameras)
        return nullptr;
    if (at == cameras) {
        std::snprintf(names[cameras], kCameraCapacity, "%s", camera);
        clocks[cameras++].Clear();
    }
    if (index != nullptr)
        *index = at;
    return &clocks[at];
}

int CameraClocks::Learned(CameraMedian* medians) const
{
    int learned = 0;
    for (int i = 0; i < cameras; ++i) {
        if (!clocks[i].Consistent())
            continue;
        // The output has its own index, so cameras left out leave no holes.
        std::snprintf(medians[learned].camera, kCameraCapacity, "%s", names[i]);
        medians[learned].median = clocks[i].Median();
        medians[learned].photos = clocks[i].Count();
        ++learned;
    }
    return learned;
}
