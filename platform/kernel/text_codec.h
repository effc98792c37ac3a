// Text primitives shared inside the kernel half.
#pragma once

#include <cstddef>

#include "platform/kernel.h"

namespace kernel {

// Decodes one well-formed UTF-8 sequence at s (n bytes available) into *out; returns its length in
// bytes, or 0 when s does not start a valid sequence (overlong, surrogate, past U+10FFFF, cut short).
int DecodeUtf8(const unsigned char* s, std::size_t n, char32_t* out);

// The unit's lower-case form (the Unicode simple mapping); surrogates stay as they are.
WCHAR FoldCase(WCHAR c);

} // namespace kernel
