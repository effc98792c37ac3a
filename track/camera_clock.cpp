#include "track/camera_clock.h"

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
