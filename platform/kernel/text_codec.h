// SPDX-License-Identifier: GPL-3.0-or-later
// Text primitives shared inside the kernel half.
#pragma once

#include <cstddef>

#include "platform/kernel.h"

namespace kernel {

// Decodes one well-formed UTF-8 sequence at s (n bytes available) into *out; returns its length in
// bytes, or 0 when s does not start a valid sequence (overlong, surrogate, past U+10FFFF, cut short).
int DecodeUtf8(const unsigned char* s, std::size_t n, char32_t* out);

// Encodes a Unicode scalar value as UTF-8 into out (room for 4); returns the bytes written.
int EncodeUtf8(char32_t cp, unsigned char* out);

// Decodes one code point from UTF-16 at s (n units available): one unit or a surrogate pair; returns
// the units read, 0 for a lone surrogate or a pair cut short.
int DecodeUtf16(const char16_t* s, std::size_t n, char32_t* out);

// Encodes a Unicode scalar value as UTF-16 into out (room for 2): one unit, or a surrogate pair
// beyond U+FFFF; returns the units written.
int EncodeUtf16(char32_t cp, char16_t* out);

// The unit's lower-case form (the Unicode simple mapping); surrogates stay as they are.
WCHAR FoldCase(WCHAR c);

} // namespace kernel
