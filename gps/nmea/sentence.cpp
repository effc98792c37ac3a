// SPDX-License-Identifier: GPL-3.0-or-later
#include "gps/nmea/sentence.h"

namespace nmea {

namespace {

bool IsUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

char LowerCase(char c)
{
    return IsUpper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerCase(a[i]) != LowerCase(b[i]))
            return false;
    }
    return true;
}

// Two upper-case letters of a talker that is not proprietary ('P'), then the sentence type.
bool IsTalkerIdentifier(std::string_view identifier)
{
    // A size above 2 keeps both index reads inside the view and leaves at least one character for
    // the type.
    return identifier.size() > 2 && IsUpper(identifier[0]) && identifier[0] != 'P' && IsUpper(identifier[1]);
}

} // namespace

Verdict SplitSentence(const char* line, Sentence* sentence)
{
    *sentence = Sentence{};
    if (line[0] != '$')
        return Verdict::NotASentence;
    unsigned char checksum = 0;
    int begin = 1;
    int position = 1;
    for (; line[position] != '\0' && line[position] != '*'; ++position) {
        // The checksum is the XOR of the characters between '$' and '*', commas included.
        checksum ^= static_cast<unsigned char>(line[position]);
        // At most 19 fields are closed in this loop, which keeps the last slot for the one stored
        // after it. Later commas still enter the checksum but split nothing.
        if (line[position] == ',' && sentence->count < MaxSentenceFields - 1) {
            // The pre-increment leaves fields[0] empty, as fields count from 1. Two adjacent
            // commas store an empty view, so the fields after them keep their numbers.
            sentence->fields[++sentence->count] = std::string_view(line + begin, static_cast<std::size_t>(position - begin));
            begin = position + 1;
        }
    }
    // The last field recorded ends at the next comma, the '*' or the end of the line.
    int end = begin;
    while (line[end] != '\0' && line[end] != '*' && line[end] != ',')
        ++end;
    // This runs even when the line has no comma, so field 1 exists for the identifier check below,
    // though it may be empty.
    sentence->fields[++sentence->count] = std::string_view(line + begin, static_cast<std::size_t>(end - begin));

    static constexpr char hexDigits[] = "0123456789abcdef";
    // High nibble first: a checksum of 0x4F becomes "4f".
    sentence->computedChecksum[0] = hexDigits[checksum >> 4];
    sentence->computedChecksum[1] = hexDigits[checksum & 0x0F];
    sentence->computedChecksum[2] = '\0';
    // Without a '*' this is the empty text at the terminating NUL, which can't match two digits,
    // so the line ends as ChecksumFailed. Extra characters after the two digits, such as a
    // carriage return, fail in the same way.
    sentence->receivedChecksum = line[position] == '*' ? line + position + 1 : line + position;
    if (!SameTextIgnoringCase(sentence->computedChecksum, sentence->receivedChecksum))
        return Verdict::ChecksumFailed;

    const std::string_view identifier = sentence->fields[1];
    if (!IsTalkerIdentifier(identifier))
        return Verdict::NoTalker;
    // "GPGGA" splits into talker "GP" and type "GGA". After a failed checksum both stay empty
    // although the fields are filled.
    sentence->talker = identifier.substr(0, 2);
    sentence->type = identifier.substr(2);
    return Verdict::Fix;
}

const char* VerdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Fix: return "fix";
    case Verdict::NotASentence: return "not a sentence";
    case Verdict::ChecksumFailed: return "checksum failed";
    case Verdict::NoTalker: return "not a talker's sentence";
    case Verdict::UnknownType: return "a sentence type not read";
    case Verdict::TooFewFields: return "too few fields";
    case Verdict::NoFixQuality: return "fix quality without a fix";
    case Verdict::StatusVoid: return "status V, no fix";
    case Verdict::ModeNoFix: return "mode without a fix";
    case Verdict::BadTime: return "time not hhmmss";
    case Verdict::BadLatitude: return "latitude not ddmm.mmm within 90 degrees";
    case Verdict::BadLatitudeRef: return "latitude hemisphere not N or S";
    case Verdict::BadLongitude: return "longitude not dddmm.mmm within 180 degrees";
    case Verdict::BadLongitudeRef: return "longitude hemisphere not E or W";
    case Verdict::BadAltitude: return "altitude not a number from -1000 to 100000";
    case Verdict::BadAltitudeUnit: return "altitude unit not M";
    case Verdict::BadDate: return "date not ddmmyy";
    }
    // Each enumerator returns above; leaving out a default lets compilers warn when a new one has
    // no text.
    return "";
}

} // namespace nmea
