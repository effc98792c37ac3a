// SPDX-License-Identifier: GPL-3.0-or-later
#include "geotag/raw_copy.h"

#include <cerrno>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "geotag/exif_block.h"
#include "geotag/raw_metadata.h"
#include "geotag/xmp_sidecar.h"
#include "platform/extensions.h"

namespace {

// Far more than a sidecar holds; a larger file in its place is not read.
constexpr off_t kLargestSidecar = 16 << 20;

// Builds the path in the caller's buffer: the photo path is copied, its extension cut if asked,
// and the new one appended. The whole photo path must fit even when its extension is then cut.
bool PathWith(LPCWSTR photoPath, SidecarName name, LPCWSTR extension, LPWSTR sidecar, std::size_t cch)
{
    if (StringCchCopyW(sidecar, cch, photoPath) != 0)
        return false;
    if (name == SidecarName::WithoutExtension) {
        // Only the last dot of the file name counts; stopping at the slash leaves a folder such as
        // "a.b" whole when the name has no extension.
        for (int i = lstrlenW(sidecar) - 1; i >= 0 && sidecar[i] != u'/'; --i) {
            if (sidecar[i] == u'.') {
                sidecar[i] = 0;
                break;
            }
        }
    }
    return StringCchCatW(sidecar, cch, extension) == 0;
}

// The source's own sidecar, under either name and in either case, when there is one: false with
// no failure when there is none.
Reason ReadSourceSidecar(LPCWSTR sourcePath, SidecarName name, std::string* text, bool* found)
{
    // The name style asked for is tried first, then the other one.
    const SidecarName names[2] = {name, name == SidecarName::WithExtension ? SidecarName::WithoutExtension
                                                                           : SidecarName::WithExtension};
    *found = false;
    for (const SidecarName n : names) {
        for (const LPCWSTR extension : {u".xmp", u".XMP"}) {
            WCHAR wide[platform::kBytePathCapacity];
            char path[platform::kBytePathCapacity];
            if (!PathWith(sourcePath, n, extension, wide, std::size(wide)) || !platform::WideToPath(wide, path, sizeof path))
                continue;
            // O_NONBLOCK lets the open return even for a FIFO, which the regular-file check below
            // then refuses.
            const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (fd < 0) {
                // Only a missing file moves the search on. Any other error, such as a denied
                // permission, ends it with a failure, so that an existing sidecar is not passed
                // over and a new one written without its contents.
                if (errno == ENOENT)
                    continue;
                return Reason::Detailed(refusal::kSourceUnreadable, errno, u"the source sidecar cannot be opened");
            }
            struct stat info;
            Reason result;
            if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kLargestSidecar) {
                result = Reason::Detailed(refusal::kSidecarNotXmp, 0, u"the source sidecar is no regular file of up to %d MiB",
                                          static_cast<int>(kLargestSidecar >> 20));
            } else {
                text->resize(static_cast<std::size_t>(info.st_size));
                std::size_t got = 0;
                // pread may return less than asked, so reading goes on from got; an interrupted
                // call is repeated, and a file that has shrunk ends the loop early.
                while (got < text->size()) {
                    const ssize_t n = pread(fd, text->data() + got, text->size() - got, static_cast<off_t>(got));
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        break;
                    got += static_cast<std::size_t>(n);
                }
                if (got < text->size())
                    result = Reason::Detailed(refusal::kSourceUnreadable, errno, u"the source sidecar cannot be read");
            }
            close(fd);
            *found = !result.Failed();
            // The first sidecar that opens settles the outcome, read or refused; later names are
            // not tried.
            return result;
        }
    }
    return {};
}

Reason Stage(LPCWSTR sourcePath, LPCWSTR destinationPath, const GpsFix& fix, UtcMillis fixTime, SidecarName name,
             StagedRaw* staged)
{
    WCHAR sidecarPath[platform::kBytePathCapacity];
    // Checked before the source is opened, so a path that is too long needs no cleanup.
    if (!SidecarPathOf(destinationPath, name, sidecarPath, std::size(sidecarPath)))
        return Reason::Detailed(refusal::kNotWritable, 0, u"destination path too long");
    int from = -1;
    Reason result = OpenPhoto(sourcePath, destinationPath, &from);
    if (result.Failed())
        return result;
    const RawExif exif = FindRawExif(from);
    std::string own;
    std::string sidecar;
    bool carried = false;
    // The position check and the sidecar text come before any staging, so a refusal here leaves no
    // temporary file to remove.
    if (HoldsPosition(from, exif.gps))
        result = Reason::Detailed(refusal::kHasGps, 0, u"GPS IFD at %lld holds a position",
                                  static_cast<long long>(exif.gps.base + exif.gps.offset));
    else
        result = ReadSourceSidecar(sourcePath, name, &own, &carried);
    // A carried sidecar keeps its own text as the base for the added position; only without one is
    // a new sidecar made.
    if (!result.Failed() && carried)
        result = AddToSidecar(own, fix, fixTime, &sidecar);
    else if (!result.Failed())
        sidecar = NewSidecar(fix, fixTime);
    if (!result.Failed())
        result = StageFile(destinationPath, from, -1, nullptr, 0, -1, &staged->copy);
    if (!result.Failed()) {
        result = StageFile(sidecarPath, -1, 0, reinterpret_cast<const BYTE*>(sidecar.data()), sidecar.size(), -1,
                           &staged->sidecar);
        // The photo's copy is already staged at this point and would be left behind without its
        // sidecar.
        if (result.Failed())
            DropCopy(&staged->copy);
    }
    close(from);
    return result;
}

} // namespace

bool SidecarPathOf(LPCWSTR photoPath, SidecarName name, LPWSTR sidecar, std::size_t cch)
{
    return PathWith(photoPath, name, u".xmp", sidecar, cch);
}

Reason StageRawCopy(LPCWSTR sourcePath, LPCWSTR destinationPath, const GpsFix& fix, UtcMillis fixTime,
                    SidecarName name, StagedRaw* staged)
{
    // Stage has several early returns; wrapping it passes each outcome through the log call once.
    const Reason result = Stage(sourcePath, destinationPath, fix, fixTime, name, staged);
    LogNotTagged(result);
    return result;
}

Reason CommitRawCopy(StagedRaw* staged)
{
    // Both on the disk before either takes its name, so that a failing flush leaves neither.
    if (fdatasync(staged->copy.fd) != 0 || fdatasync(staged->sidecar.fd) != 0) {
        // Saved first, because the cleanup's own system calls may overwrite errno.
        const int error = errno;
        DropRawCopy(staged);
        // An exceeded quota or file size limit is reported as a full disk too.
        const bool full = error == ENOSPC || error == EDQUOT || error == EFBIG;
        return Reason(full ? refusal::kDiskFull : refusal::kNotWritable, error);
    }
    // The sidecar takes its name first, so whoever sees the photo appear under its final name can
    // already find the sidecar.
    if (const Reason named = CommitCopy(&staged->sidecar); named.Failed()) {
        DropCopy(&staged->copy);
        return named;
    }
    const Reason named = CommitCopy(&staged->copy);
    // The sidecar already stands under its final name here, so it is removed by that name, which
    // undoes the first half of the pair.
    if (named.Failed())
        unlink(staged->sidecar.destination.c_str());
    return named;
}

void DropRawCopy(StagedRaw* staged)
{
    DropCopy(&staged->copy);
    DropCopy(&staged->sidecar);
}

Reason WriteRawCopy(LPCWSTR sourcePath, LPCWSTR destinationPath, const GpsFix& fix, UtcMillis fixTime,
                    SidecarName name)
{
    StagedRaw staged;
    // A failed staging has already dropped what it made, so there is nothing to clean up before
    // returning.
    if (const Reason result = StageRawCopy(sourcePath, destinationPath, fix, fixTime, name, &staged); result.Failed())
        return result;
    return CommitRawCopy(&staged);
}
