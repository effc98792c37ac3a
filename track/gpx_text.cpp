// SPDX-License-Identifier: GPL-3.0-or-later
#include "track/gpx_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The length of the UTF-8 sequence that starts at text, or 0 when it is none XML may hold.
std::size_t Utf8Sequence(const unsigned char* text)
{
    const unsigned char lead = text[0];
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 could only start overlong two-byte forms, and leads above F4 would pass U+10FFFF,
    // so they fall through to 0 like a stray continuation byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // No overlong forms, no surrogates.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // After F0 a second byte below 90 would be overlong, and after F4 one above 8F would pass
        // U+10FFFF.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // A terminator is below every lower bound, so a sequence cut off by the end of the string is
    // refused here or in the loop before anything past the terminator is read.
    if (text[1] < low || text[1] > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (text[i] < 0x80 || text[i] > 0xBF)
            return 0;
    }
    // U+FFFE and U+FFFF are not characters XML allows.
    if (length == 3 && lead == 0xEF && text[1] == 0xBF && text[2] >= 0xBE)
        return 0;
    return length;
}

} // namespace

// All or nothing: a piece that does not fit is dropped whole, and the flag then blocks later
// pieces too, so the text never has a gap. Since length never exceeds capacity, the subtraction
// cannot wrap.
void GpxText::AddRaw(const char* bytes, std::size_t count)
{
    if (overflowed || count > capacity - length) {
        overflowed = true;
        return;
    }
    std::memcpy(data + length, bytes, count);
    length += count;
}

void GpxText::Add(const char* text)
{
    AddRaw(text, std::strlen(text));
}

// Prints straight into the free space. With 10 bytes left, 9 characters fit and 10 count as
// overflow; the cut-off output stays beyond length and is not part of the text.
void GpxText::Format(const char* format, ...)
{
    if (overflowed)
        return;
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vsnprintf(data + length, capacity - length, format, arguments);
    va_end(arguments);
    // vsnprintf needs room for its terminator, which the text itself does not keep.
    if (written < 0 || static_cast<std::size_t>(written) >= capacity - length)
        overflowed = true;
    else
        length += static_cast<std::size_t>(written);
}

void GpxText::AddDecimal(double value, int decimals)
{
    char number[64];
    const int written = std::snprintf(number, sizeof number, "%.*f", decimals, value);
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof number) {
        overflowed = true;
        return;
    }
    std::size_t end = static_cast<std::size_t>(written);
    // Only digits after a point may be trimmed: with 3 decimals 12.5 goes from "12.500" to "12.5"
    // and 3 from "3.000" to "3", but with 0 decimals "100" must keep its zeros.
    if (std::strchr(number, '.') != nullptr) {
        while (number[end - 1] == '0')
            --end;
        if (number[end - 1] == '.')
            --end;
    }
    number[end] = 0;
    // A value rounded to zero from below keeps no minus sign.
    AddRaw(std::strcmp(number, "-0") == 0 ? "0" : number, std::strcmp(number, "-0") == 0 ? 1 : end);
}

void GpxText::AddEscaped(const char* text)
{
    const auto* c = reinterpret_cast<const unsigned char*>(text);
    while (*c != 0) {
        if (*c == '&') {
            Add("&amp;");
        } else if (*c == '<') {
            Add("&lt;");
        } else if (*c == '>') {
            Add("&gt;");
        } else if (*c == '"') {
            Add("&quot;");
        } else if (*c < 0x20 || *c == 0x7F) {
            Add("?");
        } else if (*c < 0x80) {
            AddRaw(reinterpret_cast<const char*>(c), 1);
        } else {
            const std::size_t sequence = Utf8Sequence(c);
            // Only the one bad byte is replaced and reading resumes at the next, so a broken
            // sequence can give several '?'.
            if (sequence == 0) {
                Add("?");
            } else {
                AddRaw(reinterpret_cast<const char*>(c), sequence);
                c += sequence;
                continue;
            }
        }
        ++c;
    }
}

// Does nothing when the text is already that long.
void GpxText::PadTo(std::size_t target)
{
    while (!overflowed && length < target)
        AddRaw(" ", 1);
}
