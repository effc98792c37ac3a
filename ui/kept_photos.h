// SPDX-License-Identifier: GPL-3.0-or-later
// Photos the destination refused for a while (full, gone, not writable), kept with the fix they were
// taken with, to be tagged once it takes files again. A refusal that is the photo's own is never kept.
#pragma once

#include <cstddef>
#include <deque>
#include <string>

#include "gps/gps_fix.h"
#include "gps/nmea_time.h"
#include "report/reason.h"

struct KeptPhoto {
    std::u16string path;
    GpsFix fix;
    UtcMillis savedAt = 0;
};

// Whether the destination may take the photo later: full, missing or not writable now.
[[nodiscard]] bool DestinationRefusalPasses(const Reason& reason);

class KeptPhotos {
public:
    // A destination gone for days must not make the record grow with every photo.
    static constexpr std::size_t kCapacity = 1000;

    // False when the record is full; a photo kept already takes the fix of its later close.
    [[nodiscard]] bool Keep(LPCWSTR path, const GpsFix& fix, UtcMillis savedAt);
    // A photo tagged meanwhile by a later close of its own is no longer waiting.
    void Forget(LPCWSTR path);
    bool Empty() const { return photos.empty(); }
    const KeptPhoto& Oldest() const { return photos.front(); }
    void DropOldest() { photos.pop_front(); }
    void Clear() { photos.clear(); }

private:
    std::deque<KeptPhoto> photos;
};
