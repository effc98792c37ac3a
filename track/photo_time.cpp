#include "track/photo_time.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "geotag/byte_order.h"
#include "geotag/ifd_entry.h"

namespace {

constexpr WORD kTagDateTimeOriginal = 0x9003;
constexpr WORD kTagOffsetTimeOriginal = 0x9011;
constexpr WORD kTagMake = 0x010F;
constexpr WORD kTagModel = 0x0110;
constexpr WORD kTagBodySerialNumber = 0xA431;
// The APP1 segment less its marker and length: the most a length field can count.
constexpr std::size_t kSegmentCapacity = 65535 - 2;

struct Tiff {
    const BYTE* bytes; // from the TIFF header on
    DWORD size;
    ByteOrder order;
};

// The entry with tag in the IFD at offset; false when the IFD does not fit or holds no such entry.
bool FindEntry(const Tiff& tiff, DWORD offset, WORD tag, IfdEntry* found)
{
    if (offset > tiff.size || tiff.size - offset < 2)
        return false;
    const DWORD count = ReadU16(tiff.bytes + offset, tiff.order);
    if ((tiff.size - offset - 2) / kIfdEntrySize < count)
        return false;
    for (DWORD i = 0; i < count; ++i) {
        IfdEntry entry;
        entry.Decode(tiff.bytes + offset + 2 + kIfdEntrySize * i, tiff.order);
        if (entry.GetTag() == tag) {
            *found = entry;
            return true;
        }
    }
    return false;
}

// An ASCII entry's text, cut at its terminator, into text of capacity bytes; false when it is not
// ASCII, lies outside the segment or does not fit.
bool EntryText(const Tiff& tiff, const IfdEntry& entry, char* text, std::size_t capacity)
{
    const DWORD count = entry.GetCount();
    if (entry.GetType() != kTypeAscii || count == 0 || count >= capacity)
        return false;
    const BYTE* value = nullptr;
    BYTE inline_[4];
    if (count <= 4) {
        std::memcpy(inline_, FileOrder32(entry.GetValue(), tiff.order), 4);
        value = inline_;
    } else {
        if (entry.GetValue() > tiff.size || tiff.size - entry.GetValue() < count)
            return false;
        value = tiff.bytes + entry.GetValue();
    }
    std::memcpy(text, value, count);
    text[count] = 0;
    return true;
}

// Appends the text of the entry with tag in the IFD at offset to camera, after a space when camera
// is not empty; trailing spaces, which some cameras pad with, left off.
void AddCameraPart(const Tiff& tiff, DWORD offset, WORD tag, char* camera)
{
    IfdEntry entry;
    char text[kCameraCapacity];
    if (!FindEntry(tiff, offset, tag, &entry) || !EntryText(tiff, entry, text, sizeof text))
        return;
    std::size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == ' ')
        text[--length] = 0;
    if (length == 0)
        return;
    const std::size_t used = std::strlen(camera);
    std::snprintf(camera + used, kCameraCapacity - used, "%s%s", used > 0 ? " " : "", text);
}

} // namespace

Reason ReadPhotoTime(LPCWSTR path, PhotoTime* time)
{
    // A path that does not convert fails before any system call, and leaves errno 0.
    errno = 0;
    FILE* photo = _wfopen(path, u"rb");
    if (photo == nullptr)
        return Reason(u"the photo cannot be opened", errno);
    BYTE segment[kSegmentCapacity];
    BYTE head[6];
    const bool headRead = std::fread(head, 1, sizeof head, photo) == sizeof head;
    const std::size_t length = headRead ? (std::size_t{head[4]} << 8 | head[5]) : 0;
    const bool segmentRead = headRead && length >= 2 && std::fread(segment, 1, length - 2, photo) == length - 2;
    std::fclose(photo);
    if (!headRead || head[0] != 0xFF || head[1] != 0xD8)
        return Reason(u"not a JPEG photo");
    if (head[2] != 0xFF || head[3] != 0xE1)
        return Reason(u"no Exif block right after the start of the photo");
    if (!segmentRead)
        return Reason(u"the Exif block is cut short");
    static const BYTE exifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (length - 2 < 6 + 8 || std::memcmp(segment, exifHeader, sizeof exifHeader) != 0)
        return Reason(u"the APP1 block is not Exif");

    Tiff tiff{segment + 6, static_cast<DWORD>(length - 2 - 6), ByteOrder::Little};
    if (tiff.bytes[0] == 'M' && tiff.bytes[1] == 'M')
        tiff.order = ByteOrder::Big;
    else if (tiff.bytes[0] != 'I' || tiff.bytes[1] != 'I')
        return Reason(u"the TIFF header names no byte order");
    if (ReadU16(tiff.bytes + 2, tiff.order) != 42)
        return Reason(u"the TIFF header is damaged");
    IfdEntry pointer;
    if (!FindEntry(tiff, ReadU32(tiff.bytes + 4, tiff.order), kTagExifIfdPointer, &pointer))
        return Reason(u"IFD0 has no Exif IFD");
    IfdEntry original;
    if (!FindEntry(tiff, pointer.GetValue(), kTagDateTimeOriginal, &original))
        return Reason(u"the photo has no DateTimeOriginal");
    char text[64];
    if (!EntryText(tiff, original, text, sizeof text) || !ParseExifTime(text, &time->cameraTime))
        return Reason(u"DateTimeOriginal is not a date and time");
    IfdEntry zone;
    time->hasZone = FindEntry(tiff, pointer.GetValue(), kTagOffsetTimeOriginal, &zone) &&
                    EntryText(tiff, zone, text, sizeof text) && ParseExifZone(text, &time->zoneSeconds);
    if (!time->hasZone)
        time->zoneSeconds = 0;
    time->camera[0] = 0;
    AddCameraPart(tiff, ReadU32(tiff.bytes + 4, tiff.order), kTagMake, time->camera);
    AddCameraPart(tiff, ReadU32(tiff.bytes + 4, tiff.order), kTagModel, time->camera);
    AddCameraPart(tiff, pointer.GetValue(), kTagBodySerialNumber, time->camera);
    return Reason();
}
