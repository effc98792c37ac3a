// SPDX-License-Identifier: GPL-3.0-or-later
#include "geotag/exif_gps_writer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/extensions.h"
#include "report/log.h"

namespace {

constexpr BYTE kMarker = 0xFF;
constexpr BYTE kSoi = 0xD8;
constexpr BYTE kApp0 = 0xE0;
constexpr BYTE kApp1 = 0xE1;
constexpr BYTE kApp2 = 0xE2;
constexpr BYTE kApp15 = 0xEF;
constexpr BYTE kComment = 0xFE;
// A segment's marker and length field.
constexpr std::size_t kSegmentHead = 4;
const BYTE kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
const BYTE kJfifHeader[5] = {'J', 'F', 'I', 'F', 0};
// The multi-picture index counts its offsets from itself to images behind the end of the photo.
const BYTE kMpfHeader[4] = {'M', 'P', 'F', 0};
// A JFIF header up to its densities: identifier, version, unit, X and Y density.
constexpr std::size_t kJfifDensityEnd = 12;
// An AFCP trailer ends in 12 bytes that name it and give its start as a file offset; its directory
// counts from the start of the file too.
constexpr long kAfcpEnd = 12;

// The bytes read at offset, fewer only at the end of the file; -1 on a read error.
long ReadAt(int fd, BYTE* bytes, long count, off_t offset)
{
    long got = 0;
    while (got < count) {
        const ssize_t n = pread(fd, bytes + got, static_cast<std::size_t>(count - got), offset + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

bool WriteFully(int fd, const BYTE* bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

Reason WriteError(int error)
{
    const bool full = error == ENOSPC || error == EDQUOT || error == EFBIG;
    return Reason(full ? refusal::kDiskFull : refusal::kNotWritable, error);
}

Reason ReadError(int error) { return Reason(refusal::kSourceUnreadable, error); }

bool Starts(const std::vector<BYTE>& bytes, const BYTE* prefix, std::size_t length)
{
    return bytes.size() >= length && std::memcmp(bytes.data(), prefix, length) == 0;
}

// What the copy is made of: the source up to keepUntil, the new segment, the source from resumeAt on.
struct Plan {
    off_t keepUntil = 0;
    off_t resumeAt = 0;
    std::vector<BYTE> segment;
};

// The Exif APP1 segment with its TIFF data, in front of the photo's rest.
void PutSegment(const std::vector<BYTE>& tiff, Plan* plan)
{
    const DWORD length = static_cast<DWORD>(2 + sizeof kExifHeader + tiff.size());
    plan->segment = {kMarker, kApp1, static_cast<BYTE>(length >> 8), static_cast<BYTE>(length)};
    plan->segment.insert(plan->segment.end(), kExifHeader, kExifHeader + sizeof kExifHeader);
    plan->segment.insert(plan->segment.end(), tiff.begin(), tiff.end());
}

// The JFIF header's pixel density, as TIFF states a resolution; units 0 (an aspect ratio only) and
// zero densities keep the default.
Density JfifDensity(const std::vector<BYTE>& header)
{
    Density density;
    const WORD x = static_cast<WORD>(header[8] << 8 | header[9]);
    const WORD y = static_cast<WORD>(header[10] << 8 | header[11]);
    if ((header[7] == 1 || header[7] == 2) && x != 0 && y != 0)
        density = {static_cast<WORD>(header[7] + 1), x, y};
    return density;
}

// True when the photo ends in an AFCP trailer: its file offsets would miss in a copy that grew.
bool HasAfcpTrailer(int source)
{
    struct stat info;
    BYTE end[kAfcpEnd];
    if (fstat(source, &info) != 0 || info.st_size < kAfcpEnd ||
        ReadAt(source, end, kAfcpEnd, info.st_size - kAfcpEnd) != kAfcpEnd)
        return false;
    return end[0] == 'A' && end[1] == 'X' && end[2] == 'S' && (end[3] == '!' || end[3] == '*');
}

// Walks the segments in front of the image data to the Exif APP1 segment and plans its rewrite; a
// photo without one gets one behind SOI and any APP0 segments that lead (JFIF wants to be first).
Reason PlanCopy(int source, const GpsFix& fix, Plan* plan)
{
    BYTE soi[2];
    const long got = ReadAt(source, soi, sizeof soi, 0);
    if (got < 0)
        return ReadError(errno);
    if (got < 2 || soi[0] != kMarker || soi[1] != kSoi)
        return Reason(refusal::kNotJpeg);
    if (HasAfcpTrailer(source))
        return Reason::Detailed(refusal::kUnsupported, 0, u"an AFCP trailer holds offsets from the start of the file");
    off_t at = sizeof soi;
    off_t insertAt = at;
    bool leading = true;
    bool mpfInFront = false;
    Density density;
    for (;;) {
        BYTE head[kSegmentHead];
        const long n = ReadAt(source, head, sizeof head, at);
        if (n < 0)
            return ReadError(errno);
        if (n < 2)
            return Reason::Detailed(refusal::kCutShort, 0, u"the photo ends at %lld, before its image data",
                                    static_cast<long long>(at));
        if (head[0] != kMarker)
            return Reason::Detailed(refusal::kUnsupported, 0, u"no segment marker at %lld", static_cast<long long>(at));
        if (head[1] == kMarker) {
            ++at; // a fill byte
            continue;
        }
        const BYTE marker = head[1];
        if ((marker < kApp0 || marker > kApp15) && marker != kComment)
            break;
        if (n < 4)
            return Reason::Detailed(refusal::kCutShort, 0, u"the photo ends in the segment at %lld",
                                    static_cast<long long>(at));
        const long length = head[2] << 8 | head[3];
        if (length < 2)
            return Reason::Detailed(refusal::kUnsupported, 0, u"segment at %lld has the length %d",
                                    static_cast<long long>(at), static_cast<int>(length));
        std::vector<BYTE> payload(static_cast<std::size_t>(length - 2));
        const long read = ReadAt(source, payload.data(), length - 2, at + 4);
        if (read < 0)
            return ReadError(errno);
        if (read < length - 2)
            return Reason::Detailed(refusal::kCutShort, 0, u"the photo ends in the segment at %lld",
                                    static_cast<long long>(at));
        if (marker == kApp1 && Starts(payload, kExifHeader, sizeof kExifHeader)) {
            Log(u"Exif block at %lld, length of App1 data = %d\n", static_cast<long long>(at), static_cast<int>(length));
            if (mpfInFront)
                return Reason::Detailed(refusal::kUnsupported, 0, u"a multi-picture index stands before the Exif block");
            std::vector<BYTE> tiff;
            const Reason added = AddGpsIfd(payload.data() + sizeof kExifHeader, payload.size() - sizeof kExifHeader,
                                           fix, &tiff);
            if (added.Failed())
                return added;
            plan->keepUntil = at;
            plan->resumeAt = at + 2 + length;
            PutSegment(tiff, plan);
            return {};
        }
        mpfInFront = mpfInFront || (marker == kApp2 && Starts(payload, kMpfHeader, sizeof kMpfHeader));
        leading = leading && marker == kApp0;
        if (leading) {
            if (Starts(payload, kJfifHeader, sizeof kJfifHeader) && payload.size() >= kJfifDensityEnd)
                density = JfifDensity(payload);
            insertAt = at + 2 + length;
        }
        at += 2 + length;
    }
    Log(u"no Exif block: a new one goes in at %lld\n", static_cast<long long>(insertAt));
    plan->keepUntil = insertAt;
    plan->resumeAt = insertAt;
    PutSegment(NewTiff(fix, density), plan);
    return {};
}

// A failed copy_file_range or write: a read error of the source, or the destination's error.
Reason CopyFailed(int error)
{
    return error == EIO || error == EPERM ? ReadError(error) : WriteError(error);
}

// The source's bytes from start to end (-1: its end) onto the copy: by the kernel where it can, else
// through a buffer. The source's file position walks along, as a reader's would.
Reason CopyRange(int source, off_t start, off_t end, int to)
{
    if (lseek(source, start, SEEK_SET) != start)
        return ReadError(errno);
    off_t at = start;
    for (;;) {
        const std::size_t want = end < 0 ? std::size_t{1} << 30 : static_cast<std::size_t>(end - at);
        if (want == 0)
            return {};
        const ssize_t n = copy_file_range(source, nullptr, to, nullptr, want, 0);
        if (n > 0) {
            at += n;
            continue;
        }
        if (n == 0)
            return end < 0 ? Reason() : Reason(refusal::kCutShort);
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return CopyFailed(errno);
        break;
    }
    std::vector<BYTE> buffer(std::size_t{1} << 16);
    for (;;) {
        const std::size_t want = end < 0 ? buffer.size()
                                         : static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(buffer.size()), end - at));
        if (want == 0)
            return {};
        const ssize_t got = read(source, buffer.data(), want);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return ReadError(errno);
        if (got == 0)
            return end < 0 ? Reason() : Reason(refusal::kCutShort);
        if (!WriteFully(to, buffer.data(), static_cast<std::size_t>(got)))
            return WriteError(errno);
        at += got;
    }
}

// A new file beside the destination, made by us (never a link, FIFO or device that happens to be
// there), to take the destination's name when it is whole. It stays locked while it is ours, so that
// the removal of leftovers (geotag/leftover_copies.h) passes it by.
Reason CreateTemporary(const char* destinationPath, StagedCopy* copy)
{
    char temporary[platform::kBytePathCapacity];
    const char* slash = std::strrchr(destinationPath, '/');
    const int folderLength = slash == nullptr ? 0 : static_cast<int>(slash - destinationPath) + 1;
    for (int attempt = 0; attempt < 8; ++attempt) {
        unsigned int token = 0;
        if (getrandom(&token, sizeof token, 0) != static_cast<ssize_t>(sizeof token))
            token = static_cast<unsigned int>(getpid()) * 2654435761u + static_cast<unsigned int>(attempt);
        if (std::snprintf(temporary, sizeof temporary, "%.*s%s%0*x%s", folderLength, destinationPath,
                          kTemporaryPrefix, kTemporaryTokenDigits, token, kTemporarySuffix) >= static_cast<int>(sizeof temporary))
            return Reason::Detailed(refusal::kNotWritable, 0, u"destination path too long");
        const int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
        if (fd < 0)
            continue;
        // Between the open and the lock another program's sweep may have taken the unlocked file:
        // then it has no name any more and another one is made.
        struct stat locked;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &locked) != 0 || locked.st_nlink == 0) {
            close(fd);
            continue;
        }
        copy->fd = fd;
        copy->temporary = temporary;
        copy->destination = destinationPath;
        return {};
    }
    return WriteError(errno);
}

Reason Stage(LPCWSTR sourcePath, LPCWSTR destinationPath, const GpsFix& fix, StagedCopy* copy)
{
    int from = -1;
    Reason result = OpenPhoto(sourcePath, destinationPath, &from);
    if (result.Failed())
        return result;
    Plan plan;
    if (result = PlanCopy(from, fix, &plan); !result.Failed())
        result = StageFile(destinationPath, from, plan.keepUntil, plan.segment.data(), plan.segment.size(),
                           plan.resumeAt, copy);
    close(from);
    return result;
}

} // namespace

Reason OpenPhoto(LPCWSTR sourcePath, LPCWSTR destinationPath, int* fd)
{
    char source[platform::kBytePathCapacity];
    char destination[platform::kBytePathCapacity];
    if (!platform::WideToPath(sourcePath, source, sizeof source))
        return Reason::Detailed(refusal::kSourceUnreadable, 0, u"source path too long");
    if (!platform::WideToPath(destinationPath, destination, sizeof destination))
        return Reason::Detailed(refusal::kNotWritable, 0, u"destination path too long");
    // Not blocking: a FIFO or a device named like a photo must not hold the window.
    const int from = open(source, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (from < 0)
        return ReadError(errno);
    struct stat opened;
    struct stat named;
    Reason result;
    if (fstat(from, &opened) != 0 || !S_ISREG(opened.st_mode))
        result = Reason(refusal::kNotRegular);
    else if (lstat(destination, &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        // The copy takes the destination's name: that must not be the photo being read.
        result = Reason(refusal::kSameFile);
    if (result.Failed()) {
        close(from);
        return result;
    }
    *fd = from;
    return result;
}

Reason StageFile(LPCWSTR destinationPath, int source, off_t keepUntil, const BYTE* bytes, std::size_t count,
                 off_t resumeAt, StagedCopy* copy)
{
    char destination[platform::kBytePathCapacity];
    if (!platform::WideToPath(destinationPath, destination, sizeof destination))
        return Reason::Detailed(refusal::kNotWritable, 0, u"destination path too long");
    Reason result = CreateTemporary(destination, copy);
    if (!result.Failed() && source >= 0)
        result = CopyRange(source, 0, keepUntil, copy->fd);
    if (!result.Failed() && !WriteFully(copy->fd, bytes, count))
        result = WriteError(errno);
    if (!result.Failed() && source >= 0 && resumeAt >= 0)
        result = CopyRange(source, resumeAt, -1, copy->fd);
    if (result.Failed())
        DropCopy(copy);
    return result;
}

void LogNotTagged(const Reason& result)
{
    if (!result.Failed())
        return;
    WCHAR text[2 * Reason::kDetailCapacity];
    result.Describe(text, sizeof text / sizeof text[0]);
    Log(u"not tagged: %s\n", text);
}

Reason StageCopy(LPCWSTR sourcePath, LPCWSTR destinationPath, const GpsFix& fix, StagedCopy* copy)
{
    const Reason result = Stage(sourcePath, destinationPath, fix, copy);
    LogNotTagged(result);
    return result;
}

Reason CommitCopy(StagedCopy* copy)
{
    // On disk before it takes the name, so that a power cut leaves the old file or the whole copy.
    // It takes its name before it is closed, so that it is never an unlocked temporary file that a
    // sweep would remove.
    Reason result;
    if (fdatasync(copy->fd) != 0)
        result = WriteError(errno);
    const bool named = !result.Failed() && rename(copy->temporary.c_str(), copy->destination.c_str()) == 0;
    if (!result.Failed() && !named)
        result = WriteError(errno);
    if (close(copy->fd) != 0 && !result.Failed())
        result = WriteError(errno);
    copy->fd = -1;
    if (result.Failed()) {
        if (!named)
            unlink(copy->temporary.c_str());
        Log(u"error writing destination file\n");
        return result;
    }
    Log(u"destination file written succeed\n");
    return result;
}

void DropCopy(StagedCopy* copy)
{
    if (copy->fd >= 0)
        close(copy->fd);
    copy->fd = -1;
    if (!copy->temporary.empty())
        unlink(copy->temporary.c_str());
    copy->temporary.clear();
}

ExifGpsWriter::ExifGpsWriter()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

int ExifGpsWriter::Write(LPCWSTR sourcePath, LPCWSTR destinationPath, const GpsFix& fix)
{
    StagedCopy copy;
    failure = StageCopy(sourcePath, destinationPath, fix, &copy);
    if (!failure.Failed())
        failure = CommitCopy(&copy);
    return failure.Failed() ? 0 : 1;
}
