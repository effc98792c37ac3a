// SPDX-License-Identifier: GPL-3.0-or-later
// UTF-16 string helpers and the conversions to and from the UTF-8 the file system speaks.
#include <clocale>
#include <cwctype>
#include <string>

#include "platform/extensions.h"
#include "platform/kernel.h"
#include "platform/kernel/text_codec.h"

namespace {

// glibc's C.UTF-8 locale carries the Unicode case mappings; the plain C locale knows only ASCII.
locale_t CaseLocale()
{
    // Created on the first call and kept for the life of the process. A failed newlocale is kept
    // as well, and FoldCase then folds ASCII alone.
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

} // namespace

namespace kernel {

// Folds one UTF-16 unit to lower case. Surrogates come back unchanged, so characters above U+FFFF
// compare exactly, case included.
WCHAR FoldCase(WCHAR c)
{
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 32) : c;
    if (c >= 0xD800 && c <= 0xDFFF)
        return c;
    const locale_t locale = CaseLocale();
    if (locale == static_cast<locale_t>(0))
        return c;
    const wint_t lower = towlower_l(static_cast<wint_t>(c), locale);
    return lower <= 0xFFFF ? static_cast<WCHAR>(lower) : c;
}

} // namespace kernel

int lstrlenW(LPCWSTR s)
{
    if (s == nullptr)
        return 0;
    int n = 0;
    while (s[n] != 0)
        ++n;
    return n;
}

int lstrcmpW(LPCWSTR a, LPCWSTR b)
{
    while (*a != 0 && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<int>(*a) - static_cast<int>(*b);
}

// The zero test ends the loop when both strings end together; if one ends first, the units differ
// there. COM against com1 gives 0 - 0x31 = -49.
int _wcsicmp(LPCWSTR a, LPCWSTR b)
{
    for (;; ++a, ++b) {
        const WCHAR fa = kernel::FoldCase(*a);
        const WCHAR fb = kernel::FoldCase(*b);
        if (fa != fb || fa == 0)
            return static_cast<int>(fa) - static_cast<int>(fb);
    }
}

// cch counts the terminator. With cch 4 and COM10 the loop copies COM, stores 0 at index 3 and
// returns 1 for a cut text; 0 means everything fitted. With cch 0 dst is not written.
int StringCchCopyW(LPWSTR dst, std::size_t cch, LPCWSTR src)
{
    if (cch == 0)
        return 1;
    std::size_t i = 0;
    for (; src[i] != 0; ++i) {
        if (i + 1 >= cch) {
            dst[i] = 0;
            return 1;
        }
        dst[i] = src[i];
    }
    dst[i] = 0;
    return 0;
}

// A dst without a terminator inside cch is refused unchanged, as there is no end to append to. A
// text that does not fit is appended cut, with result 1.
int StringCchCatW(LPWSTR dst, std::size_t cch, LPCWSTR src)
{
    std::size_t used = 0;
    while (used < cch && dst[used] != 0)
        ++used;
    if (used == cch)
        return 1;
    return StringCchCopyW(dst + used, cch - used, src);
}

namespace kernel {

// Returns the bytes used, or 0 for empty or malformed input, with *out then untouched. E2 82 AC
// starts with cp = 2, becomes 0x82, then 0x20AC, and returns 3.
int DecodeUtf8(const unsigned char* s, std::size_t n, char32_t* out)
{
    if (n == 0)
        return 0;
    const unsigned char b0 = s[0];
    if (b0 < 0x80) {
        *out = b0;
        return 1;
    }
    int len;
    char32_t cp;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (n < static_cast<std::size_t>(len))
        return 0;
    for (int i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (s[i] & 0x3F);
    }
    // min refuses overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte form must reach.
    // Each character thus has a single accepted spelling.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    *out = cp;
    return len;
}

// Does not check cp, which must be at most U+10FFFF and no surrogate; out needs room for 4 bytes.
int EncodeUtf8(char32_t cp, unsigned char* out)
{
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 4;
}

// A surrogate counts only in a high and low pair; alone it gives 0. D83D DE00 gives 0x10000 +
// (0x3D << 10) + 0x200 = 0x1F600.
int DecodeUtf16(const char16_t* s, std::size_t n, char32_t* out)
{
    if (n == 0)
        return 0;
    const char32_t unit = s[0];
    if (unit >= 0xDC00 && unit <= 0xDFFF)
        return 0;
    if (unit < 0xD800 || unit > 0xDBFF) {
        *out = unit;
        return 1;
    }
    if (n < 2 || s[1] < 0xDC00 || s[1] > 0xDFFF)
        return 0;
    *out = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char32_t>(s[1]) - 0xDC00);
    return 2;
}

int EncodeUtf16(char32_t cp, char16_t* out)
{
    if (cp < 0x10000) {
        out[0] = static_cast<char16_t>(cp);
        return 1;
    }
    out[0] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    return 2;
}

} // namespace kernel

namespace {

// escapes: a unit U+DC80 to U+DCFF of its own stands for the byte 0x80 to 0xFF (see platform::WideToPath).
bool ToUtf8(LPCWSTR src, char* dst, std::size_t cap, bool escapes)
{
    if (cap == 0)
        return false;
    const std::size_t n = std::char_traits<char16_t>::length(src);
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n;) {
        char32_t cp = 0;
        unsigned char bytes[4];
        int units = kernel::DecodeUtf16(src + i, n - i, &cp);
        int len = 0;
        if (units != 0) {
            len = kernel::EncodeUtf8(cp, bytes);
        } else if (escapes && src[i] >= 0xDC80 && src[i] <= 0xDCFF) {
            bytes[0] = static_cast<unsigned char>(src[i] - 0xDC00);
            units = len = 1;
        }
        // The >= keeps one place for the terminator: three bytes fit a cap of 4, not of 3. On
        // failure dst is emptied, so no cut path is left in it.
        if (units == 0 || pos + static_cast<std::size_t>(len) >= cap) {
            dst[0] = 0;
            return false;
        }
        for (int k = 0; k < len; ++k)
            dst[pos++] = static_cast<char>(bytes[k]);
        i += static_cast<std::size_t>(units);
    }
    dst[pos] = 0;
    return true;
}

bool FromUtf8(const char* src, LPWSTR dst, std::size_t cch, bool escapes)
{
    if (cch == 0)
        return false;
    const auto* s = reinterpret_cast<const unsigned char*>(src);
    const std::size_t n = std::char_traits<char>::length(src);
    std::size_t pos = 0;
    for (std::size_t i = 0; i < n;) {
        char32_t cp = 0;
        char16_t units[2];
        int len = kernel::DecodeUtf8(s + i, n - i, &cp);
        int count = 0;
        if (len != 0) {
            count = kernel::EncodeUtf16(cp, units);
        } else if (escapes && s[i] >= 0x80) {
            // One bad byte is escaped and decoding resumes at the next. A surrogate spelled in
            // UTF-8 fails in DecodeUtf8 and is escaped byte by byte too, so it cannot be confused
            // with an escape on the way back.
            units[0] = static_cast<char16_t>(0xDC00 + s[i]);
            len = count = 1;
        }
        if (len == 0 || pos + static_cast<std::size_t>(count) >= cch) {
            dst[0] = 0;
            return false;
        }
        for (int k = 0; k < count; ++k)
            dst[pos++] = units[k];
        i += static_cast<std::size_t>(len);
    }
    dst[pos] = 0;
    return true;
}

} // namespace

// Strict: an unpaired surrogate makes it fail. src must not be null, as its length is taken
// unchecked; the callers in serial.cpp test for that first.
bool platform::WideToUtf8(LPCWSTR src, char* dst, std::size_t cap)
{
    return ToUtf8(src, dst, cap, false);
}

bool platform::Utf8ToWide(const char* src, LPWSTR dst, std::size_t cch)
{
    return FromUtf8(src, dst, cch, false);
}

bool platform::WideToPath(LPCWSTR src, char* dst, std::size_t cap)
{
    return ToUtf8(src, dst, cap, true);
}

// With the escapes, a file name that is not UTF-8 survives the trip to UTF-16 and back through
// WideToPath byte for byte.
bool platform::PathToWide(const char* src, LPWSTR dst, std::size_t cch)
{
    return FromUtf8(src, dst, cch, true);
}
