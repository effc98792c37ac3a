// Writes a geotagged copy of a photo: IFD0 gets a GPS Info IFD Pointer, the GPS IFD block goes in at
// the start of IFD1 (or at the end of the APP1 segment), and every offset that points at moved data
// is moved with it. The copy is made under a temporary name in the destination folder and takes the
// photo's name only when it is whole.
#pragma once

#include "geotag/byte_order.h"
#include "geotag/ifd_entry.h"
#include "gps/gps_fix.h"

// The JPEG segment length starts at file position 4 and counts itself and the rest of the segment.
constexpr long kApp1LengthPosition = 4;
// The TIFF header's file position (SOI, APP1 marker, length, Exif header): TIFF offset t is file
// position t + kTiffHeaderPosition.
constexpr long kTiffHeaderPosition = 12;

constexpr long FilePosition(DWORD tiffOffset) { return long{tiffOffset} + kTiffHeaderPosition; }

// Why a photo got no tagged copy.
enum class WriteFailure : BYTE {
    None,
    NotJpeg,
    JfifFirst,
    NoExif,
    HasGps,
    Unsupported,
    CutShort,
    SourceUnreadable,
    NotRegular,
    SameFile,
    DestinationNotWritable,
    DiskFull,
};

// The reason as the photo's line shows it, for instance "already has a GPS position".
LPCWSTR FailureText(WriteFailure failure);

class ExifGpsWriter {
public:
    // A write past a file-size limit must fail like a full disk rather than end the process.
    ExifGpsWriter();

    // 1 when the destination was written completely, 0 when not; then GetFailure says why, the log
    // says more, and the destination folder holds what it held before.
    int Write(LPCWSTR sourcePath, LPCWSTR destinationPath, const GpsFix& fix);
    WriteFailure GetFailure() const { return failure; }

private:
    // The IFDs the writer walks; the order indexes the log lines of RewriteIfd.
    enum class IfdKind { Ifd0, Exif, Ifd1, MakerNote, Interop, SubIfd };

    int ReadHead();
    int CheckHeaders();
    int RewriteHead();
    int RewriteIfd(IfdKind kind, DWORD tiffOffset);
    int RewriteEntry(IfdKind kind, long field, const IfdEntry& entry);
    int MovePositions(long field, const IfdEntry& entry);
    int RewriteSubIfds(long field, const IfdEntry& entry);
    int ClaimThumbnail(long at, WORD count);
    int RewriteMakerNote(const IfdEntry& entry);
    int NoteIfdReads(long at, long base, long noteStart, long noteEnd, bool* hasOffsets) const;
    int Claim(long start, long end, bool table);
    bool OutOfPlace(long start, std::int64_t end) const;
    int DataFits(long start, std::int64_t size, bool rewritten);
    void PutMoved(long field, DWORD offset);
    int WriteCopy(const char* destinationPath);
    int CopyTail(int to);
    int TailFailed();
    int Fail(WriteFailure why, LPCWSTR logLine);
    DWORD Moved(DWORD offset) const;
    long Shifted(long position) const;
    long App1End() const { return kApp1LengthPosition + long{app1Length}; }

    // Every entry of a full segment could point at a value of its own.
    static constexpr int kMaxClaims = 0xFFFF / kIfdEntrySize;
    static constexpr long kHeadCapacity = kApp1LengthPosition + 0xFFFF;

    int source = -1;
    const GpsFix* fix = nullptr;
    ByteOrder byteOrder = ByteOrder::Little;
    WriteFailure failure = WriteFailure::None;
    WORD app1Length = 0;
    DWORD exifIfdOffset = 0;
    // b, IFD0's next-IFD offset; the file positions where the new entry (a) and the GPS IFD block (I)
    // go in.
    DWORD nextIfdOffset = 0;
    long entryPoint = 0;
    long insertionPoint = 0;
    // The byte ranges of the IFDs, maker note and values met so far.
    long claimStart[kMaxClaims] = {};
    long claimEnd[kMaxClaims] = {};
    bool claimTable[kMaxClaims] = {};
    int claims = 0;
    // The source from its first byte to the end of the APP1 segment, and the copy's same part.
    BYTE head[kHeadCapacity] = {};
    BYTE copy[kHeadCapacity] = {};
};

// The one writer, constructed before the main routine.
extern ExifGpsWriter GeotagWriter;
