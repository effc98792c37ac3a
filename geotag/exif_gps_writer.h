// Writes a geotagged copy of a photo in one pass: IFD0 gets a GPS Info IFD Pointer, the GPS IFD block
// goes in at the start of IFD1 (or at the end of the APP1 segment), and every offset that points at
// moved data is moved with it.
#pragma once

#include <cstdio>

#include "geotag/byte_order.h"
#include "geotag/ifd_entry.h"
#include "gps/gps_fix.h"

// The JPEG segment length starts at file position 4 and counts itself and the rest of the segment.
constexpr long kApp1LengthPosition = 4;
// The TIFF header's file position (SOI, APP1 marker, length, Exif header): TIFF offset t is file
// position t + kTiffHeaderPosition.
constexpr long kTiffHeaderPosition = 12;

constexpr long FilePosition(DWORD tiffOffset) { return long{tiffOffset} + kTiffHeaderPosition; }

class ExifGpsWriter {
public:
    static constexpr LONG kToEnd = -1;

    // 1 when the destination was written completely, 0 when not (the reason goes to the log).
    int Write(LPCWSTR sourcePath, LPCWSTR destinationPath, const GpsFix& fix);

private:
    int OpenFiles(LPCWSTR sourcePath, LPCWSTR destinationPath);
    int CloseFiles();
    int CopySoi();
    int ProcessApp1();
    int CopyApp1Marker();
    int CopyApp1Length(DWORD growth);
    int CopyExifHeader();
    int CopyTiffHeader();
    // The IFDs the writer rewrites; the order indexes the log lines of RewriteIfd.
    enum class IfdKind { Ifd0, Exif, Ifd1, MakerNote };

    int RewriteIfd0();
    int RewriteIfd(IfdKind kind);
    int CopyIfdEntry(IfdKind kind, const BYTE* bytes, const IfdEntry& entry);
    int PeekNextIfdOffset(WORD entryCount);
    int CopyMakerNote(long limit);
    int MakerNoteIsIfd(long start);
    int CopyEntry(const BYTE* bytes, const IfdEntry& entry);
    int CopyThumbnailPosition(const BYTE* bytes, const IfdEntry& entry);
    int CopyNextIfdOffset(const BYTE* bytes);
    int CopyTo(LONG position);
    int Read(BYTE* bytes, std::size_t count);
    int Put(const BYTE* bytes, std::size_t count);
    DWORD Moved(DWORD offset) const;
    long App1End() const { return kApp1LengthPosition + long{app1Length}; }

    FILE* source = nullptr;
    FILE* destination = nullptr;
    const GpsFix* fix = nullptr;
    ByteOrder byteOrder = ByteOrder::Little;
    WORD app1Length = 0;
    DWORD exifIfdOffset = 0;
    bool exifFound = false;
    // b, IFD0's next-IFD offset, and I, the source file position where the GPS IFD block goes in.
    DWORD nextIfdOffset = 0;
    DWORD insertionPoint = 0;
    // The source file position and length of the Exif IFD's maker note; 0 when there is none to rewrite.
    long makerNoteStart = 0;
    DWORD makerNoteLength = 0;
};

// The one writer, constructed before the main routine.
extern ExifGpsWriter GeotagWriter;
