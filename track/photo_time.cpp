// SPDX-License-Identifier: GPL-3.0-or-later
#include "track/photo_time.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "geotag/byte_order.h"
#include "geotag/ifd_entry.h"
#include "geotag/raw_metadata.h"
#include "platform/extensions.h"

namespace {

constexpr WORD kTagDateTimeOriginal = 0x9003;
constexpr WORD kTagOffsetTimeOriginal = 0x9011;
constexpr WORD kTagMake = 0x010F;
constexpr WORD kTagModel = 0x0110;
constexpr WORD kTagBodySerialNumber = 0xA431;
// The APP1 segment less its marker and length: the most a length field can count.
constexpr std::size_t kSegmentCapacity = 65535 - 2;

// Appends the text of the entry with tag in ifd to camera, after a space when camera is not empty;
// trailing spaces, which some cameras pad with, left off.
void AddCameraPart(int fd, const TiffIfd& ifd, WORD tag, char* camera)
{
    char text[kCameraCapacity];
    if (!ifd.present || !ReadIfdText(fd, ifd, tag, text, sizeof text))
        return;
    std::size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == ' ')
        text[--length] = 0;
    if (length == 0)
        return;
    const std::size_t used = std::strlen(camera);
    std::snprintf(camera + used, kCameraCapacity - used, "%s%s", used > 0 ? " " : "", text);
}

// DateTimeOriginal and OffsetTimeOriginal of the Exif IFD, and the camera IFD0 and the Exif IFD name.
Reason ReadTimes(int fd, const TiffIfd& ifd0, const TiffIfd& exif, PhotoTime* time)
{
    time->camera[0] = 0;
    AddCameraPart(fd, ifd0, kTagMake, time->camera);
    AddCameraPart(fd, ifd0, kTagModel, time->camera);
    AddCameraPart(fd, exif, kTagBodySerialNumber, time->camera);
    char text[64];
    if (!HasIfdEntry(fd, exif, kTagDateTimeOriginal))
        return Reason(u"the photo has no DateTimeOriginal");
    if (!ReadIfdText(fd, exif, kTagDateTimeOriginal, text, sizeof text) || !ParseExifTime(text, &time->cameraTime))
        return Reason(u"DateTimeOriginal is not a date and time");
    time->hasZone = ReadIfdText(fd, exif, kTagOffsetTimeOriginal, text, sizeof text) &&
                    ParseExifZone(text, &time->zoneSeconds);
    if (!time->hasZone)
        time->zoneSeconds = 0;
    return Reason();
}

// A RAW photo's times, from the Exif IFD wherever its format keeps it.
Reason ReadRawTime(int fd, PhotoTime* time)
{
    const RawExif exif = FindRawExif(fd);
    if (!exif.exif.present)
        return Reason(u"not a JPEG photo, nor a RAW or HEIF photo with an Exif IFD");
    return ReadTimes(fd, exif.ifd0, exif.exif, time);
}

// A JPEG's times, from the Exif block right behind SOI: its TIFF header at the file position
// tiffStart, its TIFF data size bytes.
Reason ReadJpegTime(int fd, const BYTE* tiff, off_t tiffStart, DWORD size, PhotoTime* time)
{
    if ((tiff[0] != 'I' || tiff[1] != 'I') && (tiff[0] != 'M' || tiff[1] != 'M'))
        return Reason(u"the TIFF header names no byte order");
    const ByteOrder order = tiff[0] == 'M' ? ByteOrder::Big : ByteOrder::Little;
    if (ReadU16(tiff + 2, order) != 42)
        return Reason(u"the TIFF header is damaged");
    const TiffIfd ifd0{tiffStart, size, order, ReadU32(tiff + 4, order), true, nullptr};
    const TiffIfd exif = PointedIfd(fd, ifd0, kTagExifIfdPointer);
    if (!exif.present)
        return Reason(u"IFD0 has no Exif IFD");
    return ReadTimes(fd, ifd0, exif, time);
}

} // namespace

Reason ReadPhotoTime(LPCWSTR path, PhotoTime* time)
{
    char native[platform::kBytePathCapacity];
    if (!platform::WideToPath(path, native, sizeof native))
        return Reason(u"the photo cannot be opened", ENAMETOOLONG);
    // Not blocking: a FIFO named like a photo (with nobody writing to it) must not hold the window.
    const int fd = open(native, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Reason(u"the photo cannot be opened", errno);
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        close(fd);
        return Reason::Detailed(u"the photo cannot be opened", 0, u"not a regular file");
    }
    FILE* photo = fdopen(fd, "rb");
    if (photo == nullptr) {
        const int error = errno;
        close(fd);
        return Reason(u"the photo cannot be opened", error);
    }
    BYTE segment[kSegmentCapacity];
    BYTE head[6];
    const bool headRead = std::fread(head, 1, sizeof head, photo) == sizeof head;
    const std::size_t length = headRead ? (std::size_t{head[4]} << 8 | head[5]) : 0;
    const bool segmentRead = headRead && length >= 2 && std::fread(segment, 1, length - 2, photo) == length - 2;
    if (!headRead || head[0] != 0xFF || head[1] != 0xD8) {
        const Reason raw = ReadRawTime(fileno(photo), time);
        std::fclose(photo);
        return raw;
    }
    static const BYTE exifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    Reason refused;
    if (head[2] != 0xFF || head[3] != 0xE1)
        refused = Reason(u"no Exif block right after the start of the photo");
    else if (!segmentRead)
        refused = Reason(u"the Exif block is cut short");
    else if (length - 2 < sizeof exifHeader + 8 || std::memcmp(segment, exifHeader, sizeof exifHeader) != 0)
        refused = Reason(u"the APP1 block is not Exif");
    if (refused.Failed()) {
        std::fclose(photo);
        return refused;
    }

    const Reason read = ReadJpegTime(fileno(photo), segment + sizeof exifHeader, sizeof head + sizeof exifHeader,
                                     static_cast<DWORD>(length - 2 - sizeof exifHeader), time);
    std::fclose(photo);
    return read;
}
