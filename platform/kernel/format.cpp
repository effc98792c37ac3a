// SPDX-License-Identifier: GPL-3.0-or-later
// The formatter with the handheld's wide-printf conventions: %s wide string, %hs narrow string, %c
// wide char, %hc narrow char, %d %ld %u %lu, %x %X, flags '-' and '0', a field width (or *), %% a
// percent sign. %ld and %lu are 32 bits wide as LONG and DWORD are there; %lld %llu 64. Narrow text
// is UTF-8, and a byte that is not UTF-8 stands for its Latin-1 character. Anything else is copied
// as written and takes no argument.
#include <cstring>

#include "platform/kernel.h"
#include "platform/kernel/text_codec.h"

namespace {

struct Output {
    LPWSTR dst;
    std::size_t cch;
    std::size_t pos = 0;
    bool cut = false;

    void Put(WCHAR c)
    {
        if (pos + 1 < cch)
            dst[pos++] = c;
        else
            cut = true;
    }
    void Pad(int count, WCHAR c)
    {
        for (int i = 0; i < count; ++i)
            Put(c);
    }
};

struct Field {
    bool left = false;
    bool zero = false;
    int width = 0;
};

// Narrow text is taken as UTF-8; a byte that does not start a valid sequence stands for the
// Latin-1 character of the same value, so stray bytes still show one for one.
template <typename Emit>
void WalkNarrow(const char* s, Emit emit)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    std::size_t n = std::strlen(s);
    while (n > 0) {
        char32_t cp;
        int len = kernel::DecodeUtf8(p, n, &cp);
        if (len == 0) {
            cp = *p;
            len = 1;
        }
        char16_t units[2];
        for (int k = 0, count = kernel::EncodeUtf16(cp, units); k < count; ++k)
            emit(units[k]);
        p += len;
        n -= static_cast<std::size_t>(len);
    }
}

void PutField(Output& out, const Field& field, int length, auto emitBody)
{
    const int pad = field.width > length ? field.width - length : 0;
    if (!field.left)
        out.Pad(pad, u' ');
    emitBody();
    if (field.left)
        out.Pad(pad, u' ');
}

void PutNumber(Output& out, const Field& field, bool negative, unsigned long long magnitude,
               unsigned base, bool upper)
{
    char digits[24];
    int n = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    do {
        digits[n++] = set[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    const int length = n + (negative ? 1 : 0);
    const int pad = field.width > length ? field.width - length : 0;
    if (!field.left && !field.zero)
        out.Pad(pad, u' ');
    if (negative)
        out.Put(u'-');
    if (!field.left && field.zero)
        out.Pad(pad, u'0');
    while (n > 0)
        out.Put(static_cast<WCHAR>(digits[--n]));
    if (field.left)
        out.Pad(pad, u' ');
}

} // namespace

namespace {

int FormatList(LPWSTR dst, std::size_t cch, LPCWSTR format, va_list args)
{
    if (cch == 0)
        return -1;
    Output out{dst, cch};
    for (LPCWSTR f = format; *f != 0;) {
        const kernel::FormatPiece piece = kernel::NextFormatPiece(f);
        f = piece.end;
        if (piece.conversion == 0 || !kernel::IsOurConversion(piece.conversion)) {
            // Literal text, or a conversion not of ours: shown as written, and no argument is taken.
            for (LPCWSTR p = piece.start; p < piece.end; ++p)
                out.Put(*p);
            continue;
        }
        Field field{piece.left, piece.zero, piece.width};
        if (piece.starWidth) {
            field.width = va_arg(args, int);
            if (field.width < 0) {
                field.left = true;
                field.width = -field.width;
            }
        }
        const bool narrow = piece.size == kernel::FormatSize::Short;
        const bool wide64 = piece.size == kernel::FormatSize::LongLong;
        switch (piece.conversion) {
        case u'%':
            out.Put(u'%');
            break;
        case u's':
            if (narrow) {
                const char* s = va_arg(args, const char*);
                if (s == nullptr)
                    s = "(null)";
                int length = 0;
                WalkNarrow(s, [&](WCHAR) { ++length; });
                PutField(out, field, length, [&] { WalkNarrow(s, [&](WCHAR c) { out.Put(c); }); });
            } else {
                LPCWSTR s = va_arg(args, LPCWSTR);
                if (s == nullptr)
                    s = u"(null)";
                PutField(out, field, lstrlenW(s), [&] {
                    for (LPCWSTR p = s; *p != 0; ++p)
                        out.Put(*p);
                });
            }
            break;
        case u'c': {
            const int value = va_arg(args, int);
            // A narrow character is one byte: Latin-1, as a lone byte cannot be UTF-8 beyond ASCII.
            const WCHAR c = narrow ? static_cast<WCHAR>(static_cast<unsigned char>(value)) : static_cast<WCHAR>(value);
            PutField(out, field, 1, [&] { out.Put(c); });
            break;
        }
        case u'd':
        case u'i': {
            const long long value = wide64  ? va_arg(args, long long)
                                    : narrow ? static_cast<short>(va_arg(args, int))
                                             : va_arg(args, int);
            const bool negative = value < 0;
            const unsigned long long magnitude =
                negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
            PutNumber(out, field, negative, magnitude, 10, false);
            break;
        }
        default: {
            const unsigned long long value = wide64  ? va_arg(args, unsigned long long)
                                             : narrow ? static_cast<unsigned short>(va_arg(args, unsigned))
                                                      : va_arg(args, unsigned);
            PutNumber(out, field, false, value, piece.conversion == u'u' ? 10 : 16, piece.conversion == u'X');
            break;
        }
        }
    }
    out.dst[out.pos] = 0;
    return out.cut ? -1 : static_cast<int>(out.pos);
}

} // namespace

namespace kernel {

int FormatArguments(LPWSTR dst, std::size_t cch, LPCWSTR format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = FormatList(dst, cch, format, args);
    va_end(args);
    return n;
}

} // namespace kernel
