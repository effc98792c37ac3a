// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/kept_photos.h"

#include <algorithm>
#include <cerrno>

#include "geotag/exif_block.h"

bool DestinationRefusalPasses(const Reason& reason)
{
    // A folder that is not there (yet, or again) or not writable for now; a path too long (no errno)
    // or a folder in the photo's place stays as it is however long one waits.
    const int error = reason.Error();
    const std::u16string_view category = reason.Category();
    return category == refusal::kDiskFull ||
           (category == refusal::kNotWritable &&
            (error == ENOENT || error == ENOTDIR || error == EACCES || error == EPERM || error == EROFS));
}

bool KeptPhotos::Keep(LPCWSTR path, const GpsFix& fix, UtcMillis savedAt)
{
    // A later close of the same photo: its copy is to match the photo as it is now.
    const auto same = std::find_if(photos.begin(), photos.end(), [path](const KeptPhoto& kept) { return kept.path == path; });
    if (same != photos.end()) {
        same->fix = fix;
        same->savedAt = savedAt;
        return true;
    }
    if (photos.size() >= kCapacity)
        return false;
    photos.push_back(KeptPhoto{path, fix, savedAt});
    return true;
}

void KeptPhotos::Forget(LPCWSTR path)
{
    std::erase_if(photos, [path](const KeptPhoto& kept) { return kept.path == path; });
}
