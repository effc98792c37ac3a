// SPDX-License-Identifier: GPL-3.0-or-later
// Little-endian byte building for hand-made resource images and dialog templates.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "platform/resource/le_bytes.h"

// Appends values to a growing byte vector, low byte first on any host, with calls that chain
// because each returns the object. Strings, ordinals and double words are all built from Word, and
// StringAt reads a string back.
struct Bytes {
    std::vector<BYTE> b;

    Bytes& Byte(BYTE v)
    {
        b.push_back(v);
        return *this;
    }
    Bytes& Word(WORD v)
    {
        b.push_back(static_cast<BYTE>(v));
        b.push_back(static_cast<BYTE>(v >> 8));
        return *this;
    }
    Bytes& Dword(DWORD v)
    {
        Word(static_cast<WORD>(v));
        // The low half goes first: 0x80C00048 becomes 48 00 C0 80.
        return Word(static_cast<WORD>(v >> 16));
    }
    // A zero-terminated UTF-16 string.
    Bytes& Str(const std::u16string& s)
    {
        for (char16_t c : s)
            Word(c);
        return Word(0);
    }
    Bytes& Ordinal(WORD v) { return Word(0xFFFF).Word(v); }
    Bytes& Align4()
    {
        // Counts from the start of this vector, so a part built separately must be appended at a
        // multiple of 4.
        while (b.size() % 4)
            b.push_back(0);
        return *this;
    }
    Bytes& Append(const std::vector<BYTE>& more)
    {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
    std::size_t size() const { return b.size(); }
};

// A UTF-16 string read up to its terminator.
inline std::u16string StringAt(const BYTE* p, std::size_t* used)
{
    std::u16string s;
    std::size_t i = 0;
    // There is no length limit, so the bytes at p must contain a zero word.
    for (; LeWord(p + i) != 0; i += 2)
        s.push_back(static_cast<char16_t>(LeWord(p + i)));
    *used = i + 2;
    return s;
}
