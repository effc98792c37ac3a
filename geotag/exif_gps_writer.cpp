#include "geotag/exif_gps_writer.h"

#include <cstdint>
#include <cstring>

#include <sys/stat.h>

#include "geotag/gps_ifd.h"
#include "settings/app_config.h"

namespace {

// The APP1 segment grows by the new IFD0 entry and the GPS IFD block.
constexpr DWORD kApp1Growth = kIfdEntrySize + GpsIfdSize();
constexpr std::size_t kCopyChunk = 2048;
constexpr std::size_t kStreamBuffer = 64 * 1024;

// The streams' own buffers: fixed, and larger than stdio's default so that a photo of several
// megabytes goes through in few system calls. Only one photo is written at a time.
char SourceStreamBuffer[kStreamBuffer];
char DestinationStreamBuffer[kStreamBuffer];

const BYTE kSoi[2] = {0xFF, 0xD8};
const BYTE kApp1Marker[2] = {0xFF, 0xE1};
const BYTE kExifHeader[6] = {0x45, 0x78, 0x69, 0x66, 0x00, 0x00};
const BYTE kTiffMagic[2] = {0x00, 0x2A};

// True when path names the file that stream reads, under another name or through a link.
bool NamesSameFile(FILE* stream, LPCWSTR path)
{
    // As large as the one _wfopen converts into: a path that does not fit here cannot be opened either.
    char narrow[4 * MAX_PATH];
    struct stat opened;
    struct stat named;
    if (!WideToUtf8(path, narrow, sizeof narrow) || fstat(fileno(stream), &opened) != 0 ||
        stat(narrow, &named) != 0)
        return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

} // namespace

int ExifGpsWriter::Write(LPCWSTR sourcePath, LPCWSTR destinationPath, const GpsFix& gpsFix)
{
    if (!OpenFiles(sourcePath, destinationPath)) {
        Config.Log(u"error opening files\n");
        return 0;
    }
    fix = &gpsFix;
    makerNoteStart = 0;
    if (!CopySoi()) {
        CloseFiles();
        Config.Log(u"error processing SOI\n");
        return 0;
    }
    if (!ProcessApp1()) {
        CloseFiles();
        Config.Log(u"error processing App1\n");
        return 0;
    }
    return CloseFiles();
}

int ExifGpsWriter::OpenFiles(LPCWSTR sourcePath, LPCWSTR destinationPath)
{
    source = _wfopen(sourcePath, u"rb");
    if (source == nullptr) {
        Config.Log(u"error opening source file\n");
        return 0;
    }
    // Creating the destination empties it, so it must not be the photo being read.
    if (NamesSameFile(source, destinationPath)) {
        std::fclose(source);
        Config.Log(u"source and destination are the same file\n");
        return 0;
    }
    destination = _wfopen(destinationPath, u"wb");
    if (destination == nullptr) {
        std::fclose(source);
        Config.Log(u"error opening destination file\n");
        return 0;
    }
    std::setvbuf(source, SourceStreamBuffer, _IOFBF, sizeof SourceStreamBuffer);
    std::setvbuf(destination, DestinationStreamBuffer, _IOFBF, sizeof DestinationStreamBuffer);
    return 1;
}

int ExifGpsWriter::CloseFiles()
{
    std::fclose(source);
    const bool closed = std::fclose(destination) == 0;
    source = nullptr;
    destination = nullptr;
    if (!closed)
        Config.Log(u"error closing destination file\n");
    return closed ? 1 : 0;
}

int ExifGpsWriter::CopySoi()
{
    BYTE bytes[2];
    return Read(bytes, 2) && MatchBytes(bytes, kSoi, 2, ByteOrder::Big) && Put(bytes, 2);
}

int ExifGpsWriter::ProcessApp1()
{
    if (!CopyApp1Marker()) {
        Config.Log(u"process App1 Tag failed\n");
        return 0;
    }
    if (!CopyApp1Length(kApp1Growth)) {
        Config.Log(u"process App1 length failed\n");
        return 0;
    }
    if (!CopyExifHeader()) {
        Config.Log(u"process Exif fixed bytes failed\n");
        return 0;
    }
    if (!CopyTiffHeader()) {
        Config.Log(u"process Tiff header failed\n");
        return 0;
    }
    if (!RewriteIfd0()) {
        Config.Log(u"process 0th IFD falied\n");
        return 0;
    }
    // The rest of the segment must all be there; what follows it goes across as it comes.
    return CopyTo(App1End()) && CopyTo(kToEnd);
}

int ExifGpsWriter::CopyApp1Marker()
{
    BYTE bytes[2];
    return Read(bytes, 2) && MatchBytes(bytes, kApp1Marker, 2, ByteOrder::Big) && Put(bytes, 2);
}

int ExifGpsWriter::CopyApp1Length(DWORD growth)
{
    BYTE bytes[2];
    if (!Read(bytes, 2))
        return 0;
    // A JPEG segment length is big-endian whatever the TIFF byte order.
    app1Length = ReadU16(bytes, ByteOrder::Big);
    Config.Log(u"length of App1 data = %d\n", int{app1Length});
    if (app1Length + growth > 0xFFFF)
        return 0;
    return Put(FileOrder16(app1Length + growth, ByteOrder::Big), 2);
}

int ExifGpsWriter::CopyExifHeader()
{
    BYTE bytes[6];
    return Read(bytes, 6) && MatchBytes(bytes, kExifHeader, 6, ByteOrder::Big) && Put(bytes, 6);
}

int ExifGpsWriter::CopyTiffHeader()
{
    BYTE header[8];
    const std::size_t got = std::fread(header, 1, sizeof header, source);
    if (got >= 2 && header[0] == 'I' && header[1] == 'I') {
        byteOrder = ByteOrder::Little;
        Config.Log(u"Tiff little endian\n");
    } else if (got >= 2 && header[0] == 'M' && header[1] == 'M') {
        byteOrder = ByteOrder::Big;
        Config.Log(u"Tiff big endian\n");
    } else {
        return 0;
    }
    if (got < sizeof header || !MatchBytes(header + 2, kTiffMagic, 2, byteOrder) || ReadU32(header + 4, byteOrder) != 8)
        return 0;
    return Put(header, sizeof header);
}

int ExifGpsWriter::RewriteIfd0()
{
    if (!RewriteIfd(IfdKind::Ifd0))
        return 0;

    if (exifFound) {
        const long exifStart = FilePosition(exifIfdOffset);
        if (exifStart < std::ftell(source)) {
            Config.Log(u"Exif IFD out of order\n");
            return 0;
        }
        if (exifStart + 2 > App1End()) {
            Config.Log(u"Exif IFD runs past App1 data\n");
            return 0;
        }
        if (!CopyTo(exifStart) || !RewriteIfd(IfdKind::Exif) || !CopyMakerNote(long{insertionPoint}))
            return 0;
    } else {
        Config.Log(u"no Exif IFD found\n");
    }

    if (long{insertionPoint} < std::ftell(source)) {
        Config.Log(u"1st IFD out of order\n");
        return 0;
    }
    if (!CopyTo(insertionPoint) || !Put(BuildGpsIfd(*fix, insertionPoint, byteOrder), GpsIfdSize()))
        return 0;
    // IFD1 lands behind the GPS IFD block, and so do the thumbnail and whatever else follows it.
    return nextIfdOffset == 0 ? 1 : RewriteIfd(IfdKind::Ifd1) && CopyMakerNote(App1End());
}

// The one walk over an IFD at the read position: its entry count, its entries, each copied by the
// rule of its kind, and its next-IFD offset (a maker note's is left to the copy that follows).
int ExifGpsWriter::RewriteIfd(IfdKind kind)
{
    static const char16_t* const kEndsInside[] = {u"source file ends inside 0th IFD\n",
                                                  u"source file ends inside Exif IFD\n",
                                                  u"source file ends inside 1st IFD\n", nullptr};
    static const char16_t* const kRunsPast[] = {u"0th IFD runs past App1 data\n", u"Exif IFD runs past App1 data\n",
                                                u"1st IFD runs past App1 data\n", nullptr};
    const auto index = static_cast<std::size_t>(kind);
    const auto endsInside = [&] {
        if (kEndsInside[index] != nullptr)
            Config.Log(kEndsInside[index]);
        return 0;
    };

    BYTE bytes[kIfdEntrySize];
    if (!Read(bytes, 2))
        return endsInside();
    const WORD count = ReadU16(bytes, byteOrder);
    if (kind == IfdKind::Ifd0) {
        Config.Log(u"number of 0th IFD fields = %d\n", int{count});
        if (count == 0xFFFF) {
            Config.Log(u"0th IFD has too many fields\n");
            return 0;
        }
        exifFound = false;
    }
    // A maker note was measured against its own length before it got here.
    if (kind != IfdKind::MakerNote && std::ftell(source) + long{kIfdEntrySize} * count + 4 > App1End()) {
        Config.Log(kRunsPast[index]);
        return 0;
    }
    if (kind == IfdKind::Ifd0 ? !PeekNextIfdOffset(count) || !Put(FileOrder16(count + 1u, byteOrder), 2)
                              : !Put(bytes, 2))
        return 0;

    for (WORD i = 0; i < count; ++i) {
        if (!Read(bytes, kIfdEntrySize))
            return endsInside();
        IfdEntry entry;
        entry.Decode(bytes, byteOrder);
        if (!CopyIfdEntry(kind, bytes, entry))
            return 0;
    }
    if (kind == IfdKind::MakerNote)
        return 1;
    if (!Read(bytes, 4))
        return endsInside();
    if (kind != IfdKind::Ifd0)
        return CopyNextIfdOffset(bytes);

    Config.Log(u"offset to next IFD = %lu\n", nextIfdOffset);
    return Put(GpsPointerHead(byteOrder), 8) && Put(FileOrder32(insertionPoint, byteOrder), 4) &&
           Put(FileOrder32(nextIfdOffset != 0 ? nextIfdOffset + kApp1Growth : 0, byteOrder), 4);
}

// What sets one kind of IFD apart from the others: IFD0 names the Exif IFD and must not name a GPS
// IFD yet, the Exif IFD names the maker note, and IFD1's thumbnail position is a value to move.
int ExifGpsWriter::CopyIfdEntry(IfdKind kind, const BYTE* bytes, const IfdEntry& entry)
{
    switch (kind) {
    case IfdKind::Ifd0:
        if (entry.GetTag() == kTagExifIfdPointer) {
            Config.Log(u"Exif IFD found at %lu\n", entry.GetValue());
            exifIfdOffset = entry.GetValue();
            exifFound = true;
        }
        if (entry.GetTag() == kTagGpsInfoIfdPointer) {
            Config.Log(u"GPS IFD found at %lu\n", entry.GetValue());
            return 0;
        }
        break;
    case IfdKind::Exif:
        if (entry.GetTag() == kTagMakerNote && entry.GetType() == kTypeUndefined && entry.ValueIsOffset()) {
            makerNoteStart = FilePosition(entry.GetValue());
            makerNoteLength = entry.GetCount();
        }
        break;
    case IfdKind::Ifd1:
        if ((entry.GetTag() == kTagJpegInterchangeFormat || entry.GetTag() == kTagStripOffsets) &&
            !entry.ValueIsOffset())
            return CopyThumbnailPosition(bytes, entry);
        break;
    case IfdKind::MakerNote:
        break;
    }
    return CopyEntry(bytes, entry);
}

// IFD0's entries need b before they are written, since an offset at or behind IFD1 moves by 158, but
// b follows them: read it ahead and come back.
int ExifGpsWriter::PeekNextIfdOffset(WORD entryCount)
{
    BYTE bytes[4];
    const long here = std::ftell(source);
    if (here < 0 || std::fseek(source, long{kIfdEntrySize} * entryCount, SEEK_CUR) != 0) {
        Config.Log(u"error reading source file\n");
        return 0;
    }
    const bool got = Read(bytes, 4);
    if (std::fseek(source, here, SEEK_SET) != 0) {
        Config.Log(u"error reading source file\n");
        return 0;
    }
    if (!got) {
        Config.Log(u"source file ends inside 0th IFD\n");
        return 0;
    }
    nextIfdOffset = ReadU32(bytes, byteOrder);
    if (nextIfdOffset == 0) {
        insertionPoint = static_cast<DWORD>(App1End());
        return 1;
    }
    if (FilePosition(nextIfdOffset) + 2 > App1End()) {
        Config.Log(u"1st IFD runs past App1 data\n");
        return 0;
    }
    insertionPoint = static_cast<DWORD>(FilePosition(nextIfdOffset));
    return 1;
}

// A maker note without a header of its own (Canon's, among others) is an IFD whose offsets count from
// the TIFF header, like those of the IFDs around it; copied as plain bytes it would point short. It is
// rewritten when it lies wholly between the read position and limit and reads as such an IFD;
// anything else goes across unchanged.
int ExifGpsWriter::CopyMakerNote(long limit)
{
    const long start = makerNoteStart;
    const long here = std::ftell(source);
    if (start == 0 || start < here || start + long{makerNoteLength} > limit)
        return 1;
    makerNoteStart = 0;
    if (!CopyTo(start))
        return 0;
    const int isIfd = MakerNoteIsIfd(start);
    if (isIfd != 1)
        return isIfd < 0 ? 0 : 1;
    return RewriteIfd(IfdKind::MakerNote);
}

// 1 when the maker note at start holds a whole IFD (count, at least one entry, next offset), every
// entry of a type with a size and its value, where it lies outside the entry, inside the segment;
// 0 when not; -1 when the source cannot be read back. Reads ahead and comes back to start.
int ExifGpsWriter::MakerNoteIsIfd(long start)
{
    BYTE bytes[kIfdEntrySize];
    const WORD count = Read(bytes, 2) ? ReadU16(bytes, byteOrder) : 0;
    bool isIfd = count > 0 && 2 + long{kIfdEntrySize} * count + 4 <= long{makerNoteLength};
    for (WORD i = 0; isIfd && i < count; ++i) {
        if (!Read(bytes, kIfdEntrySize)) {
            isIfd = false;
            break;
        }
        IfdEntry entry;
        entry.Decode(bytes, byteOrder);
        const std::int64_t size = std::int64_t{TypeSize(entry.GetType())} * entry.GetCount();
        isIfd = TypeSize(entry.GetType()) != 0 &&
                (!(entry.ValueIsOffset() || size > 4) || FilePosition(entry.GetValue()) + size <= App1End());
    }
    if (std::fseek(source, start, SEEK_SET) != 0) {
        Config.Log(u"error reading source file\n");
        return -1;
    }
    return isIfd ? 1 : 0;
}

int ExifGpsWriter::CopyEntry(const BYTE* bytes, const IfdEntry& entry)
{
    if (!entry.ValueIsOffset())
        return Put(bytes, kIfdEntrySize);
    return Put(bytes, kIfdValueField) && Put(FileOrder32(Moved(entry.GetValue()), byteOrder), 4);
}

// The thumbnail's position is a value, not an offset by the entry's size: each SHORT or LONG the
// value field holds is moved.
int ExifGpsWriter::CopyThumbnailPosition(const BYTE* bytes, const IfdEntry& entry)
{
    BYTE value[4];
    std::memcpy(value, bytes + kIfdValueField, sizeof value);
    if (entry.GetType() == kTypeLong && entry.GetCount() == 1)
        WriteU32(value, Moved(ReadU32(value, byteOrder)), byteOrder);
    for (DWORD i = 0; entry.GetType() == kTypeShort && i < entry.GetCount() && i < 2; ++i)
        WriteU16(value + 2 * i, Moved(ReadU16(value + 2 * i, byteOrder)), byteOrder);
    return Put(bytes, kIfdValueField) && Put(value, sizeof value);
}

int ExifGpsWriter::CopyNextIfdOffset(const BYTE* bytes)
{
    const DWORD next = ReadU32(bytes, byteOrder);
    if (next == 0)
        return Put(bytes, 4);
    return Put(FileOrder32(Moved(next), byteOrder), 4);
}

int ExifGpsWriter::CopyTo(LONG position)
{
    BYTE buffer[kCopyChunk];
    if (position == kToEnd) {
        for (;;) {
            const std::size_t got = std::fread(buffer, 1, sizeof buffer, source);
            if (got == sizeof buffer) {
                if (!Put(buffer, got))
                    return 0;
                continue;
            }
            if (!std::feof(source)) {
                Config.Log(u"error reading source file\n");
                return 0;
            }
            if (!Put(buffer, got))
                return 0;
            // Flushed before success is logged, so that a full disk is not reported as written.
            if (std::fflush(destination) != 0) {
                Config.Log(u"error writing destination file\n");
                return 0;
            }
            Config.Log(u"destination file written succeed\n");
            return 1;
        }
    }
    long remaining = position - std::ftell(source);
    if (remaining < 0)
        return 0;
    while (remaining > 0) {
        const std::size_t chunk = remaining < long{kCopyChunk} ? static_cast<std::size_t>(remaining) : kCopyChunk;
        const std::size_t got = std::fread(buffer, 1, chunk, source);
        if (!Put(buffer, got))
            return 0;
        if (got < chunk) {
            Config.Log(std::feof(source) ? u"source file ends inside App1 data\n" : u"error reading source file\n");
            return 0;
        }
        remaining -= static_cast<long>(got);
    }
    return 1;
}

int ExifGpsWriter::Read(BYTE* bytes, std::size_t count)
{
    return std::fread(bytes, 1, count, source) == count ? 1 : 0;
}

int ExifGpsWriter::Put(const BYTE* bytes, std::size_t count)
{
    if (std::fwrite(bytes, 1, count, destination) == count)
        return 1;
    Config.Log(u"error writing destination file\n");
    return 0;
}

// Everything from the insertion point on lands 158 bytes further, everything in front of it one entry.
DWORD ExifGpsWriter::Moved(DWORD offset) const
{
    const bool behind = FilePosition(offset) >= std::int64_t{insertionPoint};
    return offset + (behind ? kApp1Growth : kIfdEntrySize);
}
