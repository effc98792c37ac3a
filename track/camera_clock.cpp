// SPDX-License-Identifier: GPL-3.0-or-later
#include "track/camera_clock.h"

#include <cstdio>
#include <cstring>

void CameraClock::Add(UtcMillis offset)
{
    if (count == kCapacity)
        return;
    int at = count;
    while (at > 0 && offsets[at - 1] > offset) {
        offsets[at] = offsets[at - 1];
        --at;
    }
    offsets[at] = offset;
    ++count;
}

UtcMillis CameraClock::Median() const
{
    if (count == 0)
        return 0;
    if (count % 2 == 1)
        return offsets[count / 2];
    const UtcMillis low = offsets[count / 2 - 1];
    const UtcMillis high = offsets[count / 2];
    return low + (high - low) / 2;
}

int CameraClock::Agreeing() const
{
    const UtcMillis median = Median();
    int agreeing = 0;
    for (int i = 0; i < count; ++i)
        agreeing += offsets[i] - median <= kAgreementMs && median - offsets[i] <= kAgreementMs ? 1 : 0;
    return agreeing;
}

CameraClock* CameraClocks::For(const char* camera)
{
    for (int i = 0; i < cameras; ++i) {
        if (std::strcmp(names[i], camera) == 0)
            return &clocks[i];
    }
    if (cameras == kCameras)
        return nullptr;
    std::snprintf(names[cameras], kCameraCapacity, "%s", camera);
    clocks[cameras].Clear();
    return &clocks[cameras++];
}

int CameraClocks::Learned(CameraMedian* medians) const
{
    int learned = 0;
    for (int i = 0; i < cameras; ++i) {
        if (!clocks[i].Consistent())
            continue;
        std::snprintf(medians[learned].camera, kCameraCapacity, "%s", names[i]);
        medians[learned].median = clocks[i].Median();
        medians[learned].photos = clocks[i].Count();
        ++learned;
    }
    return learned;
}
