// The camera's clock as the photos of one capture show it: each photo's offset (the UTC moment it
// was saved less its DateTimeOriginal) and their median.
#pragma once

#include "track/utc_time.h"

class CameraClock {
public:
    static constexpr int kCapacity = 16384;

    void Clear() { count = 0; }
    // Keeps the offsets sorted; past kCapacity photos the median stays that of the first ones.
    void Add(UtcMillis offset);
    int Count() const { return count; }
    // The median of the offsets so far (the mean of the middle two for an even count); 0 for none.
    UtcMillis Median() const;

private:
    UtcMillis offsets[kCapacity];
    int count = 0;
};
