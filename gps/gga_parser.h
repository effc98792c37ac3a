// Turns checksummed GGA sentences of any talker into the current fix: a pure parse into the caller's
// record, and ParseSentence, which logs, stores the record into CurrentFix and tells the main window.
#pragma once

#include "gps/gps_fix.h"
#include "gps/nmea_time.h"
#include "gps/serial_link.h"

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

// Room for the identifier (5 characters) and for a field of any line the line reader keeps.
constexpr int GgaIdentifierCapacity = 6;
constexpr int GgaTextCapacity = GpsLineCapacity;

// What a GGA sentence says. The parse fills it step by step, so a line not taken keeps what the
// steps before its verdict found.
struct GgaSentence {
    char computedChecksum[3];
    const char* receivedChecksum; // the rest of the line after '*'
    char time[GgaTextCapacity];
    char fixQuality[GgaTextCapacity];
    char latitude[GgaTextCapacity];
    char latitudeRef[GgaTextCapacity];
    char longitude[GgaTextCapacity];
    char longitudeRef[GgaTextCapacity];
    char altitude[GgaTextCapacity];
    char altitudeUnit[GgaTextCapacity];
};

// The verdict on a line, in the order the parse finds it. Up to FieldTooLong the line is no GGA
// sentence and changes nothing; from NoFixQuality on it is one that says there is no fix.
enum class GgaVerdict {
    NotASentence,
    ChecksumFailed,
    TooFewFields,
    NotGga,
    FieldTooLong,
    NoFixQuality,
    BadLatitude,
    BadLatitudeRef,
    BadLongitude,
    BadLongitudeRef,
    BadAltitude,
    BadAltitudeUnit,
    Fix,
};

// Field numbers of an RMC sentence.
enum RmcField : int {
    RmcIdentifier = 1,
    RmcTime,
    RmcStatus,
    RmcLatitude,
    RmcLatitudeRef,
    RmcLongitude,
    RmcLongitudeRef,
    RmcSpeed,
    RmcCourse,
    RmcDate,
    RmcVariation,
    RmcVariationRef,
    RmcMode,
};

// The UTC moment of an RMC sentence of any talker, checksummed, with status A, a position as a GGA
// fix must have it, a time and a date; false for any other line.
bool ParseRmc(const char* line, UtcMillis* moment);
// A new run of the reader: the date of the fixes waits for the receiver's next RMC.
void ForgetReceiverDate();

// Reads one line (NUL-terminated, without its line end) into sentence.
GgaVerdict ParseGga(const char* line, GgaSentence* sentence);
// What a verdict means, for the log and the command line: "latitude out of range" and the like.
const char* GgaVerdictText(GgaVerdict verdict);
// The diagnostic log lines of one parse: the failed checksum, or the fields and why they are no fix.
void LogGga(GgaVerdict verdict, const GgaSentence& sentence);
// Stores a fix's texts and hemispheres into fix.
void StoreGga(const GgaSentence& sentence, GpsFix* fix);

// Parses line. An RMC sentence gives the date of the fixes after it (until one has come, the first
// fixes have no moment, then the system clock's date is taken). A fix goes into CurrentFix and its
// moment into CurrentFixTime with FixValid set, a GGA sentence without one clears
// FixValid, both under FixLock, and WM_GPS_UPDATED is posted; any other line changes nothing.
// True for a fix.
bool ParseSentence(const char* line);
