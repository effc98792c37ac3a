// SPDX-License-Identifier: GPL-3.0-or-later
// One NMEA 0183 line taken apart once for every sentence type: its checksum, its talker, its type
// and its fields, as views into the line, which must outlive the sentence.
#pragma once

#include <string_view>

#include "gps/nmea/verdict.h"

namespace nmea {

// Fields past this many are not recorded: the longest sentence read (GSA) has 19.
constexpr int MaxSentenceFields = 20;

struct Sentence {
    // Field 1 is the identifier between '$' and the first comma; field k is fields[k].
    int count;
    std::string_view fields[MaxSentenceFields + 1];
    std::string_view talker; // "GP", "GN", ...
    std::string_view type;   // "GGA", "RMC", ...
    char computedChecksum[3];
    std::string_view receivedChecksum; // the rest of the line after '*'

    // Field k; empty when the sentence has fewer.
    std::string_view Field(int k) const { return k >= 1 && k <= count ? fields[k] : std::string_view(); }
};

// Splits a NUL-terminated line (without its line end) into sentence. Verdict::Fix stands for a
// checksummed sentence of a talker that is not proprietary; else NotASentence, ChecksumFailed or
// NoTalker.
Verdict SplitSentence(const char* line, Sentence* sentence);

} // namespace nmea
