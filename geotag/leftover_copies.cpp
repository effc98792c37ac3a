// SPDX-License-Identifier: GPL-3.0-or-later
#include "geotag/leftover_copies.h"

#include <cctype>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "geotag/exif_gps_writer.h"
#include "platform/extensions.h"

namespace {


// Exactly the names the writer gives its temporary copies, so that nothing else is touched.
bool IsTemporaryName(const char* name)
{
    const std::size_t prefix = sizeof kTemporaryPrefix - 1;
    const std::size_t suffix = sizeof kTemporarySuffix - 1;
    // The length is compared first, so the suffix and digit positions read afterwards lie inside
    // name.
    if (std::strlen(name) != prefix + kTemporaryTokenDigits + suffix || std::strncmp(name, kTemporaryPrefix, prefix) != 0 ||
        std::strcmp(name + prefix + kTemporaryTokenDigits, kTemporarySuffix) != 0)
        return false;
    // The cast matters: isxdigit is undefined for the negative values a plain char can hold.
    for (int i = 0; i < kTemporaryTokenDigits; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[prefix + i])))
            return false;
    return true;
}

// The lock is taken on the file that was opened, and that file is the one still under the name.
bool RemoveIfUnheld(int folder, const char* name)
{
    // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a FIFO of that name from
    // blocking the scan.
    const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat opened;
    struct stat named;
    // The order counts: the name is looked up again only once the lock is held, because it may
    // have been renamed or replaced since the open. Equal device and inode numbers show it is
    // still the locked file, and the unlink happens before the lock is given up.
    const bool removed = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                         fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
                         named.st_ino == opened.st_ino && unlinkat(folder, name, 0) == 0;
    close(fd);
    return removed;
}

} // namespace

int RemoveLeftoverCopies(LPCWSTR folder)
{
    char narrow[platform::kBytePathCapacity];
    if (!platform::WideToPath(folder, narrow, sizeof narrow))
        return 0;
    DIR* listing = opendir(narrow);
    if (listing == nullptr)
        return 0;
    int removed = 0;
    while (const dirent* entry = readdir(listing)) {
        // Names are resolved against the open directory, so a folder renamed during the scan does
        // not redirect them.
        if (IsTemporaryName(entry->d_name) && RemoveIfUnheld(dirfd(listing), entry->d_name))
            ++removed;
    }
    closedir(listing);
    return removed;
}
