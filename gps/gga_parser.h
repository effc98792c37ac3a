// Turns checksummed GPGGA sentences into the current fix: a pure parse into the caller's record, and
// ParseSentence, which logs, stores the record into CurrentFix and tells the main window.
#pragma once

#include "gps/gps_fix.h"

// Field numbers of a GGA sentence; field 1 is the identifier between '$' and the first comma.
enum GgaField : int {
    GgaIdentifier = 1,
    GgaTime,
    GgaLatitude,
    GgaLatitudeRef,
    GgaLongitude,
    GgaLongitudeRef,
    GgaFixQuality,
    GgaSatellites,
    GgaDilution,
    GgaAltitude,
    GgaAltitudeUnit,
};

// The fields of a sentence, by field number: field k is the text from begin[k] up to end[k], the
// position of the comma or '*' that ends it. Commas past the 19th are not recorded.
constexpr int MaxSentenceFields = 20;
struct SentenceFields {
    int count;
    int begin[MaxSentenceFields + 1];
    int end[MaxSentenceFields + 1];
};

// Copies field k into destination of capacity bytes; false, destination untouched, when it does not fit.
bool CopyField(const char* line, const SentenceFields& fields, int k, char* destination, int capacity);

// Room for the identifier (5 characters) and for each position text (12 characters), with the terminator.
constexpr int GgaIdentifierCapacity = 6;
constexpr int GgaTextCapacity = 13;

// What a GGA sentence says. The parse fills it step by step, so a line not taken keeps what the
// steps before its verdict found.
struct GgaSentence {
    char computedChecksum[3];
    const char* receivedChecksum; // the rest of the line after '*'
    char fixQuality;              // the character where the field begins: ',' when it is empty
    char latitude[GgaTextCapacity];
    char latitudeRef;
    char longitude[GgaTextCapacity];
    char longitudeRef;
    char altitude[GgaTextCapacity];
    bool fix;
};

// Why a line was not taken, in the order the parse finds it; Taken comes last.
enum class GgaVerdict {
    NotASentence,
    ChecksumFailed,
    TooFewFields,
    NotGga,
    LatitudeTooLong,
    LongitudeTooLong,
    AltitudeTooLong,
    Taken,
};

// Reads one line (NUL-terminated, without its line end) into sentence.
GgaVerdict ParseGga(const char* line, GgaSentence* sentence);
// The diagnostic log lines of one parse: the failed checksum, or the fields as far as the parse got.
void LogGga(GgaVerdict verdict, const GgaSentence& sentence);
// Stores a taken sentence's texts and hemispheres into fix; a hemisphere from an empty field keeps the old one.
void StoreGga(const GgaSentence& sentence, GpsFix* fix);

// Parses line; a taken sentence goes into CurrentFix and FixValid under FixLock and WM_GPS_UPDATED
// is posted. Any other line changes nothing.
void ParseSentence(const char* line);
