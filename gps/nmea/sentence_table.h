// SPDX-License-Identifier: GPL-3.0-or-later
// The sentence types the receiver layer reads, each with the fields it needs and its parser, and the
// one entry from a line to the record of its type.
#pragma once

#include <variant>

#include "gps/nmea/gga.h"
#include "gps/nmea/gll.h"
#include "gps/nmea/gns.h"
#include "gps/nmea/gsa.h"
#include "gps/nmea/rmc.h"

namespace nmea {

// What a line said; std::monostate for a line that is no sentence of a type read.
using Record = std::variant<std::monostate, GgaRecord, GnsRecord, RmcRecord, GllRecord, GsaRecord>;

struct SentenceType {
    std::string_view type;
    int minimumFields;
    Verdict (*parse)(const Sentence& sentence, Record* record);
};

// Splits line, finds its type and parses it into record, which stays std::monostate unless the
// line is a checksummed sentence of a type read with enough fields. The sentence keeps the views
// the record's texts point into the line with.
Verdict ParseSentence(const char* line, Sentence* sentence, Record* record);

} // namespace nmea
