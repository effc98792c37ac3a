// SPDX-License-Identifier: GPL-3.0-or-later
#include "gps/nmea/sentence_table.h"

namespace nmea {

namespace {

template <typename Type, Verdict (*Parse)(const Sentence&, Type*)>
Verdict Into(const Sentence& sentence, Record* record)
{
    // emplace makes Type the current alternative, with its members value-initialized, before the
    // parser runs. A sentence the parser rejects therefore still leaves its own record type
    // behind, not std::monostate.
    return Parse(sentence, &record->emplace<Type>());
}

constexpr SentenceType SentenceTypes[] = {
    {"GGA", GgaMinimumFields, Into<GgaRecord, ParseGga>},
    {"GNS", GnsMinimumFields, Into<GnsRecord, ParseGns>},
    {"RMC", RmcMinimumFields, Into<RmcRecord, ParseRmc>},
    {"GLL", GllMinimumFields, Into<GllRecord, ParseGll>},
    {"GSA", GsaMinimumFields, Into<GsaRecord, ParseGsa>},
};

} // namespace

Verdict ParseSentence(const char* line, Sentence* sentence, Record* record)
{
    *record = std::monostate{};
    const Verdict split = SplitSentence(line, sentence);
    if (split != Verdict::Fix)
        return split;
    for (const SentenceType& type : SentenceTypes) {
        // The type must match in full while the talker plays no part: "GPGGA" and "GNGGA" reach
        // the same parser.
        if (type.type != sentence->type)
            continue;
        if (sentence->count < type.minimumFields)
            return Verdict::TooFewFields;
        // Fields beyond the type's minimum may still be missing here; parsers see them as empty.
        return type.parse(*sentence, record);
    }
    return Verdict::UnknownType;
}

} // namespace nmea
