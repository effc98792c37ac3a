#include "geotag/exif_gps_writer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "geotag/gps_ifd.h"
#include "platform/extensions.h"
#include "report/log.h"

namespace {

// The APP1 segment grows by the new IFD0 entry and the GPS IFD block.
constexpr DWORD kApp1Growth = kIfdEntrySize + GpsIfdSize();
// IFD0's entry count follows the 8-byte TIFF header.
constexpr long kIfd0Position = kTiffHeaderPosition + 8;
// What a maker note may carry in front of its IFD: a maker's name, a version, a byte order.
constexpr long kLongestNoteHeader = 24;
// As large as the one _wfopen converts into: a path that does not fit here cannot be opened either.
constexpr std::size_t kNarrowPath = 4 * MAX_PATH;

const BYTE kSoi[2] = {0xFF, 0xD8};
const BYTE kApp0Marker[2] = {0xFF, 0xE0};
const BYTE kApp1Marker[2] = {0xFF, 0xE1};
const BYTE kJfifHeader[5] = {0x4A, 0x46, 0x49, 0x46, 0x00};
const BYTE kExifHeader[6] = {0x45, 0x78, 0x69, 0x66, 0x00, 0x00};
const BYTE kTiffMagic[2] = {0x00, 0x2A};

const char16_t* const kEndsInside[] = {u"0th IFD runs past App1 data\n",  u"Exif IFD runs past App1 data\n",
                                       u"1st IFD runs past App1 data\n",  u"maker note IFD runs past App1 data\n",
                                       u"Interoperability IFD runs past App1 data\n",
                                       u"SubIFD runs past App1 data\n"};

// The bytes read, fewer only at the end of the file; -1 on a read error.
long ReadFully(int fd, BYTE* bytes, long count)
{
    long got = 0;
    while (got < count) {
        const ssize_t n = read(fd, bytes + got, static_cast<std::size_t>(count - got));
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

bool WriteFully(int fd, const BYTE* bytes, long count)
{
    while (count > 0) {
        const ssize_t n = write(fd, bytes, static_cast<std::size_t>(count));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        count -= n;
    }
    return true;
}

WriteFailure WriteError(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG ? WriteFailure::DiskFull
                                                                : WriteFailure::DestinationNotWritable;
}

} // namespace

LPCWSTR FailureText(WriteFailure failure)
{
    switch (failure) {
    case WriteFailure::None:
        return u"";
    case WriteFailure::NotJpeg:
        return u"not a JPEG";
    case WriteFailure::JfifFirst:
        return u"JFIF header before Exif";
    case WriteFailure::NoExif:
        return u"no Exif block";
    case WriteFailure::HasGps:
        return u"already has a GPS position";
    case WriteFailure::Unsupported:
        return u"structure not supported";
    case WriteFailure::CutShort:
        return u"photo is cut short";
    case WriteFailure::SourceUnreadable:
        return u"source not readable";
    case WriteFailure::NotRegular:
        return u"source not a regular file";
    case WriteFailure::SameFile:
        return u"same file as the source";
    case WriteFailure::DestinationNotWritable:
        return u"destination not writable";
    case WriteFailure::DiskFull:
        return u"disk full";
    }
    return u"";
}

ExifGpsWriter::ExifGpsWriter()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

int ExifGpsWriter::Write(LPCWSTR sourcePath, LPCWSTR destinationPath, const GpsFix& gpsFix)
{
    failure = WriteFailure::None;
    fix = &gpsFix;
    claims = 0;
    char narrowSource[kNarrowPath];
    char narrowDestination[kNarrowPath];
    if (!platform::WideToPath(sourcePath, narrowSource, sizeof narrowSource)) {
        Fail(WriteFailure::SourceUnreadable, u"error opening source file\n");
        return Fail(WriteFailure::SourceUnreadable, u"error opening files\n");
    }
    if (!platform::WideToPath(destinationPath, narrowDestination, sizeof narrowDestination)) {
        Fail(WriteFailure::DestinationNotWritable, u"error opening destination file\n");
        return Fail(WriteFailure::DestinationNotWritable, u"error opening files\n");
    }

    // Not blocking: a FIFO or a device named like a photo must not hold the window.
    source = open(narrowSource, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (source < 0) {
        Fail(WriteFailure::SourceUnreadable, u"error opening source file\n");
        return Fail(WriteFailure::SourceUnreadable, u"error opening files\n");
    }
    struct stat opened;
    struct stat named;
    int result = 0;
    if (fstat(source, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        Fail(WriteFailure::NotRegular, u"source is not a regular file\n");
        Log(u"error opening files\n");
    } else if (lstat(narrowDestination, &named) == 0 && named.st_dev == opened.st_dev &&
               named.st_ino == opened.st_ino) {
        // The copy takes the destination's name: that must not be the photo being read.
        Fail(WriteFailure::SameFile, u"source and destination are the same file\n");
        Log(u"error opening files\n");
    } else if (ReadHead() && CheckHeaders() && RewriteHead()) {
        result = WriteCopy(narrowDestination);
    }
    close(source);
    source = -1;
    return result;
}

int ExifGpsWriter::Fail(WriteFailure why, LPCWSTR logLine)
{
    if (failure == WriteFailure::None)
        failure = why;
    Log(u"%s", logLine);
    return 0;
}

// SOI, the APP1 marker and length, and the whole segment: the part that holds every offset.
int ExifGpsWriter::ReadHead()
{
    const long got = ReadFully(source, head, kApp1LengthPosition + 2);
    if (got < 0)
        return Fail(WriteFailure::SourceUnreadable, u"error reading source file\n");
    if (got < 2 || !MatchBytes(head, kSoi, 2, ByteOrder::Big))
        return Fail(WriteFailure::NotJpeg, u"error processing SOI\n");
    if (got < 4 || !MatchBytes(head + 2, kApp1Marker, 2, ByteOrder::Big)) {
        Log(u"process App1 Tag failed\n");
        BYTE jfif[sizeof kJfifHeader];
        const bool app0 = got == kApp1LengthPosition + 2 && MatchBytes(head + 2, kApp0Marker, 2, ByteOrder::Big);
        if (app0 && ReadFully(source, jfif, sizeof jfif) == long{sizeof jfif} &&
            MatchBytes(jfif, kJfifHeader, sizeof jfif, ByteOrder::Big))
            return Fail(WriteFailure::JfifFirst, u"error processing App1\n");
        return Fail(got < 4 ? WriteFailure::CutShort : WriteFailure::NoExif, u"error processing App1\n");
    }
    if (got < kApp1LengthPosition + 2) {
        Log(u"process App1 length failed\n");
        return Fail(WriteFailure::CutShort, u"error processing App1\n");
    }
    // A JPEG segment length is big-endian whatever the TIFF byte order.
    app1Length = ReadU16(head + kApp1LengthPosition, ByteOrder::Big);
    Log(u"length of App1 data = %d\n", int{app1Length});
    if (app1Length + kApp1Growth > 0xFFFF) {
        Log(u"process App1 length failed\n");
        return Fail(WriteFailure::Unsupported, u"error processing App1\n");
    }
    const long rest = App1End() - (kApp1LengthPosition + 2);
    const long more = rest > 0 ? ReadFully(source, head + kApp1LengthPosition + 2, rest) : 0;
    if (more < 0)
        return Fail(WriteFailure::SourceUnreadable, u"error reading source file\n");
    if (more < rest)
        return Fail(WriteFailure::CutShort, u"source file ends inside App1 data\n");
    return 1;
}

int ExifGpsWriter::CheckHeaders()
{
    if (App1End() < kIfd0Position + 2 || !MatchBytes(head + 6, kExifHeader, 6, ByteOrder::Big)) {
        Log(u"process Exif fixed bytes failed\n");
        return Fail(WriteFailure::NoExif, u"error processing App1\n");
    }
    const BYTE* header = head + kTiffHeaderPosition;
    if (header[0] == 'I' && header[1] == 'I') {
        byteOrder = ByteOrder::Little;
        Log(u"Tiff little endian\n");
    } else if (header[0] == 'M' && header[1] == 'M') {
        byteOrder = ByteOrder::Big;
        Log(u"Tiff big endian\n");
    } else {
        Log(u"process Tiff header failed\n");
        return Fail(WriteFailure::Unsupported, u"error processing App1\n");
    }
    if (!MatchBytes(header + 2, kTiffMagic, 2, byteOrder) || ReadU32(header + 4, byteOrder) != 8) {
        Log(u"process Tiff header failed\n");
        return Fail(WriteFailure::Unsupported, u"error processing App1\n");
    }
    return 1;
}

// Lays the copy's head out (the source's bytes with room for the new entry and the GPS IFD block),
// then walks every structure from IFD0 on and writes each offset it finds, moved, into the copy.
int ExifGpsWriter::RewriteHead()
{
    const WORD count = ReadU16(head + kIfd0Position, byteOrder);
    Log(u"number of 0th IFD fields = %d\n", int{count});
    if (count == 0xFFFF) {
        Log(u"0th IFD has too many fields\n");
        return Fail(WriteFailure::Unsupported, u"process 0th IFD falied\n");
    }
    entryPoint = kIfd0Position + 2 + long{kIfdEntrySize} * count;
    if (entryPoint + 4 > App1End()) {
        Log(u"%s", kEndsInside[0]);
        return Fail(WriteFailure::Unsupported, u"process 0th IFD falied\n");
    }
    nextIfdOffset = ReadU32(head + entryPoint, byteOrder);
    insertionPoint = nextIfdOffset == 0 ? App1End() : FilePosition(nextIfdOffset);
    if (insertionPoint < entryPoint + 4 || insertionPoint > App1End()) {
        Log(u"1st IFD out of place\n");
        return Fail(WriteFailure::Unsupported, u"process 0th IFD falied\n");
    }
    // The GPS IFD and its values must start on a word boundary, as every IFD.
    if (insertionPoint % 2 != 0) {
        Log(u"GPS IFD would start at an odd offset\n");
        return Fail(WriteFailure::Unsupported, u"process 0th IFD falied\n");
    }

    const long end = App1End();
    std::memcpy(copy, head, static_cast<std::size_t>(entryPoint));
    std::memcpy(copy + entryPoint + kIfdEntrySize, head + entryPoint,
                static_cast<std::size_t>(insertionPoint - entryPoint));
    std::memcpy(copy + insertionPoint + kApp1Growth, head + insertionPoint,
                static_cast<std::size_t>(end - insertionPoint));
    WriteU16(copy + kApp1LengthPosition, app1Length + kApp1Growth, ByteOrder::Big);
    WriteU16(copy + kIfd0Position, count + 1u, byteOrder);
    std::memcpy(copy + entryPoint, GpsPointerHead(byteOrder), kIfdValueField);
    WriteU32(copy + entryPoint + kIfdValueField, static_cast<DWORD>(insertionPoint), byteOrder);
    std::memcpy(copy + insertionPoint + kIfdEntrySize,
                BuildGpsIfd(*fix, static_cast<DWORD>(insertionPoint), byteOrder), GpsIfdSize());

    exifIfdOffset = 0;
    if (!RewriteIfd(IfdKind::Ifd0, 8))
        return Fail(WriteFailure::Unsupported, u"process 0th IFD falied\n");
    Log(u"offset to next IFD = %lu\n", nextIfdOffset);
    if (exifIfdOffset == 0)
        Log(u"no Exif IFD found\n");
    // IFD1 and the IFDs chained behind it hold the thumbnail's position.
    for (DWORD next = nextIfdOffset; next != 0;) {
        if (!RewriteIfd(IfdKind::Ifd1, next))
            return Fail(WriteFailure::Unsupported, u"process 1st IFD failed\n");
        const long at = FilePosition(next);
        next = ReadU32(head + at + 2 + long{kIfdEntrySize} * ReadU16(head + at, byteOrder), byteOrder);
    }
    return 1;
}

// The one walk over an IFD: its entry count, each entry rewritten by the rule of its kind, and its
// next-IFD offset moved (IFD1's chain is followed by the caller).
int ExifGpsWriter::RewriteIfd(IfdKind kind, DWORD tiffOffset)
{
    const long at = FilePosition(tiffOffset);
    const auto index = static_cast<std::size_t>(kind);
    if (at < kIfd0Position || at + 2 > App1End()) {
        Log(u"%s", kEndsInside[index]);
        return 0;
    }
    const WORD count = ReadU16(head + at, byteOrder);
    const long tableEnd = at + 2 + long{kIfdEntrySize} * count + 4;
    if (tableEnd > App1End()) {
        Log(u"%s", kEndsInside[index]);
        return 0;
    }
    if (kind != IfdKind::MakerNote && !Claim(at, tableEnd, true))
        return 0;
    if (kind != IfdKind::Ifd0 && OutOfPlace(at, tableEnd)) {
        Log(u"IFD lies across an insertion point\n");
        return 0;
    }
    for (WORD i = 0; i < count; ++i) {
        const long field = at + 2 + long{kIfdEntrySize} * i;
        IfdEntry entry;
        entry.Decode(head + field, byteOrder);
        if (!RewriteEntry(kind, field, entry))
            return 0;
    }
    const bool imageIfd = kind == IfdKind::Ifd0 || kind == IfdKind::Ifd1 || kind == IfdKind::SubIfd;
    if (imageIfd && !ClaimThumbnail(at, count))
        return 0;
    const long nextField = tableEnd - 4;
    const DWORD next = ReadU32(head + nextField, byteOrder);
    if (next != 0 && kind != IfdKind::MakerNote)
        PutMoved(nextField, next);
    return 1;
}

// What sets one kind of IFD apart: IFD0 names the Exif IFD and must not name a GPS IFD yet, pointers
// lead to the IFDs they name, the image IFDs hold positions, and the Exif IFD names the maker note.
int ExifGpsWriter::RewriteEntry(IfdKind kind, long field, const IfdEntry& entry)
{
    const WORD tag = entry.GetTag();
    if (kind == IfdKind::MakerNote) {
        if (!entry.ValueIsOffset())
            return 1;
        PutMoved(field + kIfdValueField, entry.GetValue());
        return 1;
    }
    if (kind == IfdKind::Ifd0 && tag == kTagGpsInfoIfdPointer) {
        Log(u"GPS IFD found at %lu\n", entry.GetValue());
        failure = WriteFailure::HasGps;
        return 0;
    }
    const bool imageIfd = kind == IfdKind::Ifd0 || kind == IfdKind::Ifd1 || kind == IfdKind::SubIfd;
    const bool positions = entry.GetType() == kTypeShort || entry.GetType() == kTypeLong;
    if (imageIfd && positions && (tag == kTagStripOffsets || tag == kTagJpegInterchangeFormat))
        return MovePositions(field, entry);
    if (imageIfd && tag == kTagSubIfds)
        return RewriteSubIfds(field, entry);
    if (kind == IfdKind::Exif && tag == kTagMakerNote && entry.GetType() == kTypeUndefined && entry.ValueIsOffset()) {
        PutMoved(field + kIfdValueField, entry.GetValue());
        return RewriteMakerNote(entry);
    }
    if (tag == kTagExifIfdPointer && kind == IfdKind::Ifd0) {
        Log(u"Exif IFD found at %lu\n", entry.GetValue());
        exifIfdOffset = entry.GetValue();
        PutMoved(field + kIfdValueField, entry.GetValue());
        return RewriteIfd(IfdKind::Exif, exifIfdOffset);
    }
    if (tag == kTagInteropIfdPointer && (kind == IfdKind::Exif || kind == IfdKind::Ifd0)) {
        PutMoved(field + kIfdValueField, entry.GetValue());
        return RewriteIfd(IfdKind::Interop, entry.GetValue());
    }
    if (entry.ValueIsOffset()) {
        const DWORD size = TypeSize(entry.GetType()) * entry.GetCount();
        if (!DataFits(FilePosition(entry.GetValue()), size, false))
            return 0;
        PutMoved(field + kIfdValueField, entry.GetValue());
    }
    return 1;
}

// A thumbnail's or strip's position is a TIFF offset held as a value: in the value field when it
// fits there, else in an array that the entry points at; each one moves.
int ExifGpsWriter::MovePositions(long field, const IfdEntry& entry)
{
    const DWORD size = entry.GetType() == kTypeShort ? 2 : 4;
    const std::int64_t bytes = std::int64_t{size} * entry.GetCount();
    long at = field + kIfdValueField;
    if (bytes > 4) {
        at = FilePosition(entry.GetValue());
        if (at + bytes > App1End() || !DataFits(at, bytes, true)) {
            Log(u"position array outside App1 data\n");
            return 0;
        }
        PutMoved(field + kIfdValueField, entry.GetValue());
    }
    for (DWORD i = 0; i < entry.GetCount(); ++i) {
        const long element = at + static_cast<long>(size * i);
        const DWORD position = size == 2 ? ReadU16(head + element, byteOrder) : ReadU32(head + element, byteOrder);
        const DWORD moved = Moved(position);
        if (size == 2 && moved > 0xFFFF) {
            Log(u"moved position does not fit a SHORT\n");
            return 0;
        }
        if (size == 2)
            WriteU16(copy + Shifted(element), moved, byteOrder);
        else
            WriteU32(copy + Shifted(element), moved, byteOrder);
    }
    return 1;
}

// The thumbnail an image IFD names goes across byte for byte, so it must meet no IFD and no array of
// offsets, whose bytes the rewrite changes; values may share its bytes.
int ExifGpsWriter::ClaimThumbnail(long at, WORD count)
{
    DWORD position = 0;
    DWORD length = 0;
    for (WORD i = 0; i < count; ++i) {
        const BYTE* field = head + at + 2 + long{kIfdEntrySize} * i;
        IfdEntry entry;
        entry.Decode(field, byteOrder);
        if (entry.GetCount() != 1)
            continue;
        if (entry.GetTag() == kTagJpegInterchangeFormat && entry.GetType() == kTypeLong)
            position = entry.GetValue();
        if (entry.GetTag() == kTagJpegInterchangeFormatLength && entry.GetType() == kTypeLong)
            length = entry.GetValue();
        if (entry.GetTag() == kTagJpegInterchangeFormatLength && entry.GetType() == kTypeShort)
            length = ReadU16(field + kIfdValueField, byteOrder);
    }
    const long start = FilePosition(position);
    if (position == 0 || length == 0 || start >= App1End())
        return 1;
    const long end = static_cast<long>(std::min<std::int64_t>(std::int64_t{start} + length, App1End()));
    for (int i = 0; i < claims; ++i) {
        if (claimTable[i] && start < claimEnd[i] && claimStart[i] < end) {
            Log(u"thumbnail meets an IFD or an offset array\n");
            return 0;
        }
    }
    return Claim(start, end, false);
}

// SubIFDs (0x014A) name further image IFDs, one offset each, in the value field or in an array.
int ExifGpsWriter::RewriteSubIfds(long field, const IfdEntry& entry)
{
    if ((entry.GetType() != kTypeLong && entry.GetType() != kTypeIfd) || entry.GetCount() == 0) {
        Log(u"SubIFDs of an unknown form\n");
        return 0;
    }
    long at = field + kIfdValueField;
    if (entry.GetCount() > 1) {
        at = FilePosition(entry.GetValue());
        if (at + 4 * std::int64_t{entry.GetCount()} > App1End() || !DataFits(at, 4 * std::int64_t{entry.GetCount()}, true)) {
            Log(u"SubIFD array outside App1 data\n");
            return 0;
        }
        PutMoved(field + kIfdValueField, entry.GetValue());
    }
    for (DWORD i = 0; i < entry.GetCount(); ++i) {
        const long element = at + static_cast<long>(4 * i);
        const DWORD offset = ReadU32(head + element, byteOrder);
        PutMoved(element, offset);
        if (!RewriteIfd(IfdKind::SubIfd, offset))
            return 0;
    }
    return 1;
}

// A maker note is rewritten when it holds an IFD whose offsets count from the TIFF header (Canon's
// carries no header; others a maker's name in front); one whose offsets count from its own start,
// or that carries a TIFF header of its own, moves as one block and keeps its bytes. A note that
// reads both ways with offsets in it cannot be placed.
int ExifGpsWriter::RewriteMakerNote(const IfdEntry& entry)
{
    const long start = FilePosition(entry.GetValue());
    const long end = start + long{entry.GetCount()};
    if (end > App1End() || OutOfPlace(start, end) || !Claim(start, end, true)) {
        Log(u"maker note cannot be placed\n");
        return 0;
    }
    for (long k = 0; k <= kLongestNoteHeader && start + k + 8 <= end; k += 2) {
        const BYTE* at = head + start + k;
        if ((at[0] == 'I' && at[1] == 'I' && at[2] == 0x2A && at[3] == 0) ||
            (at[0] == 'M' && at[1] == 'M' && at[2] == 0 && at[3] == 0x2A))
            return 1;
        bool fromTiff = false;
        bool fromNote = false;
        const int tiffBased = NoteIfdReads(start + k, kTiffHeaderPosition, start, end, &fromTiff);
        const int noteBased = NoteIfdReads(start + k, start, start, end, &fromNote);
        if (tiffBased && noteBased && fromTiff) {
            Log(u"maker note cannot be placed\n");
            return 0;
        }
        if (tiffBased && fromTiff)
            return RewriteIfd(IfdKind::MakerNote, static_cast<DWORD>(start + k - kTiffHeaderPosition));
        if (tiffBased || noteBased)
            return 1;
    }
    // No IFD in it that the writer knows: its bytes go across as they are.
    return 1;
}

// 1 when an IFD at file position at reads whole inside the note, every entry of a known type and
// every value outside its entry inside the note when counted from base; hasOffsets tells whether any
// value lies outside its entry.
int ExifGpsWriter::NoteIfdReads(long at, long base, long noteStart, long noteEnd, bool* hasOffsets) const
{
    const WORD count = ReadU16(head + at, byteOrder);
    if (count == 0 || at + 2 + long{kIfdEntrySize} * count + 4 > noteEnd)
        return 0;
    for (WORD i = 0; i < count; ++i) {
        IfdEntry entry;
        entry.Decode(head + at + 2 + long{kIfdEntrySize} * i, byteOrder);
        const std::int64_t size = std::int64_t{TypeSize(entry.GetType())} * entry.GetCount();
        if (TypeSize(entry.GetType()) == 0)
            return 0;
        if (size <= 4)
            continue;
        *hasOffsets = true;
        const std::int64_t value = base + std::int64_t{entry.GetValue()};
        if (value < noteStart || value + size > noteEnd)
            return 0;
    }
    return 1;
}

// Records the bytes of a walked IFD (table) or of a value an entry points at; 0 when an IFD would
// meet an IFD or a value met before: a loop, or a structure that the rewrite would change under
// another's data. Values may share bytes with each other.
int ExifGpsWriter::Claim(long start, long end, bool table)
{
    for (int i = 0; i < claims; ++i) {
        if (start < claimEnd[i] && claimStart[i] < end && (table || claimTable[i])) {
            Log(u"IFD chain loops or overlaps\n");
            return 0;
        }
    }
    if (claims == kMaxClaims) {
        Log(u"too many IFDs\n");
        return 0;
    }
    claimStart[claims] = start;
    claimEnd[claims] = end;
    claimTable[claims] = table;
    ++claims;
    return 1;
}

// True when bytes from file position start to end would be cut by the GPS IFD block or lie in IFD0's
// table, where no offset can point and still point at the same bytes in the copy.
bool ExifGpsWriter::OutOfPlace(long start, std::int64_t end) const
{
    return start < entryPoint + 4 || (start < insertionPoint && end > insertionPoint);
}

// 0 when a value at file position start is out of place, or meets an IFD; an array of offsets,
// which the rewrite changes, must meet no other value either.
int ExifGpsWriter::DataFits(long start, std::int64_t size, bool rewritten)
{
    const std::int64_t end = start + size;
    if (OutOfPlace(start, end)) {
        Log(u"value lies across an insertion point\n");
        return 0;
    }
    return start >= App1End() || Claim(start, static_cast<long>(std::min<std::int64_t>(end, App1End())), rewritten);
}

void ExifGpsWriter::PutMoved(long field, DWORD offset)
{
    WriteU32(copy + Shifted(field), Moved(offset), byteOrder);
}

// Everything from the insertion point on lands 158 bytes further, everything in front of it one entry.
DWORD ExifGpsWriter::Moved(DWORD offset) const
{
    const bool behind = FilePosition(offset) >= insertionPoint;
    return offset + (behind ? kApp1Growth : kIfdEntrySize);
}

// Where a source byte of the head lands in the copy.
long ExifGpsWriter::Shifted(long position) const
{
    if (position < entryPoint)
        return position;
    return position + (position < insertionPoint ? long{kIfdEntrySize} : long{kApp1Growth});
}

// The copy goes to a new file in the destination folder that takes the photo's name only when it is
// whole; a link, FIFO or device of that name is replaced, never written through.
int ExifGpsWriter::WriteCopy(const char* destinationPath)
{
    char temporary[kNarrowPath];
    const char* slash = std::strrchr(destinationPath, '/');
    const int folderLength = slash == nullptr ? 0 : static_cast<int>(slash - destinationPath) + 1;
    int to = -1;
    for (int attempt = 0; attempt < 8 && to < 0; ++attempt) {
        unsigned int token = 0;
        if (getrandom(&token, sizeof token, 0) != static_cast<ssize_t>(sizeof token))
            token = static_cast<unsigned int>(getpid()) * 2654435761u + static_cast<unsigned int>(attempt);
        if (std::snprintf(temporary, sizeof temporary, "%.*s.korvalo-%08x.tmp", folderLength, destinationPath,
                          token) >= static_cast<int>(sizeof temporary))
            return Fail(WriteFailure::DestinationNotWritable, u"error opening destination file\n");
        to = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (to < 0 && errno != EEXIST)
            break;
    }
    if (to < 0) {
        Fail(WriteError(errno), u"error opening destination file\n");
        return Fail(failure, u"error opening files\n");
    }

    bool whole = WriteFully(to, copy, App1End() + kApp1Growth);
    if (!whole)
        failure = WriteError(errno);
    whole = whole && CopyTail(to);
    // On disk before it takes the name, so that a power cut leaves the old file or the whole copy.
    if (whole && fdatasync(to) != 0) {
        failure = WriteError(errno);
        whole = false;
    }
    if (close(to) != 0 && whole) {
        failure = WriteError(errno);
        whole = false;
    }
    if (whole && rename(temporary, destinationPath) != 0) {
        failure = WriteError(errno);
        whole = false;
    }
    if (!whole) {
        unlink(temporary);
        Log(u"error writing destination file\n");
        return 0;
    }
    Log(u"destination file written succeed\n");
    return 1;
}

// The rest of the source, image data included, from the end of the APP1 segment to its end: by the
// kernel where it can, else through the head buffer, which is no longer needed.
int ExifGpsWriter::CopyTail(int to)
{
    for (;;) {
        const ssize_t n = copy_file_range(source, nullptr, to, nullptr, std::size_t{1} << 30, 0);
        if (n > 0)
            continue;
        if (n == 0)
            return 1;
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return TailFailed();
        // Both offsets moved with what went across: the plain copy goes on from there.
        for (;;) {
            const long got = ReadFully(source, head, kHeadCapacity);
            if (got < 0) {
                failure = WriteFailure::SourceUnreadable;
                Log(u"error reading source file\n");
                return 0;
            }
            if (got == 0)
                return 1;
            if (!WriteFully(to, head, got))
                return TailFailed();
        }
    }
}

// A failed copy_file_range or write: a read error of the source, or the destination's error.
int ExifGpsWriter::TailFailed()
{
    if (errno == EIO || errno == EPERM) {
        failure = WriteFailure::SourceUnreadable;
        Log(u"error reading source file\n");
    } else {
        failure = WriteError(errno);
    }
    return 0;
}
