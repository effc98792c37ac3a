// SPDX-License-Identifier: GPL-3.0-or-later
// What a line says, as the sentence parsers find it.
#pragma once

namespace nmea {

enum class Verdict {
    Fix, // a position (for a sentence split alone: a sentence worth parsing)
    // The line is no sentence this receiver layer reads; it changes nothing.
    NotASentence,
    ChecksumFailed,
    NoTalker,
    UnknownType,
    TooFewFields,
    // A sentence that says there is no fix.
    NoFixQuality,
    StatusVoid,
    ModeNoFix,
    BadTime,
    BadLatitude,
    BadLatitudeRef,
    BadLongitude,
    BadLongitudeRef,
    BadAltitude,
    BadAltitudeUnit,
    BadDate,
};

// "latitude out of range" and the like, for the log and the command line.
const char* VerdictText(Verdict verdict);

} // namespace nmea
