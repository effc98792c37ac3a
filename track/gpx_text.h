// SPDX-License-Identifier: GPL-3.0-or-later
// A bounded text that GPX is built in: it never writes past its buffer and says when it would have.
#pragma once

#include <cstddef>

// The most bytes AddEscaped writes for one byte of its text ("&quot;").
constexpr std::size_t kEscapedGrowth = sizeof "&quot;" - 1;

class GpxText {
public:
    GpxText(char* buffer, std::size_t capacity) : data(buffer), capacity(capacity) {}

    void Add(const char* text);
    void AddRaw(const char* bytes, std::size_t length);
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // value with up to decimals places, trailing zeros (and a trailing point) left off.
    void AddDecimal(double value, int decimals);
    // text as an XML attribute value: markup characters as references, control characters and bytes
    // that are not UTF-8 as '?', so that no file name can break the document.
    void AddEscaped(const char* text);
    // Spaces until the text is length bytes long.
    void PadTo(std::size_t length);

    const char* Data() const { return data; }
    std::size_t Length() const { return length; }
    bool Overflowed() const { return overflowed; }

private:
    char* data;
    std::size_t capacity;
    std::size_t length = 0;
    bool overflowed = false;
};
