// SPDX-License-Identifier: GPL-3.0-or-later
// The conversions of the wide-printf conventions, read by one parser that runs both at compile time
// (to check a literal format against the types of its arguments) and at run time (to format).
#pragma once

#include <cstddef>
#include <type_traits>

namespace kernel {

// h narrows, l is 32 bits wide as LONG and DWORD are, ll 64.
enum class FormatSize : unsigned char { Plain, Short, Long, LongLong };

// One piece of a format: literal text up to the next '%', or one conversion.
struct FormatPiece {
    const char16_t* start = nullptr;
    const char16_t* end = nullptr; // one past the piece
    // 0 for literal text; the conversion character otherwise ('s', 'd', '%', or one that is not ours).
    char16_t conversion = 0;
    bool left = false;
    bool zero = false;
    bool starWidth = false;
    int width = 0;
    FormatSize size = FormatSize::Plain;
};

constexpr bool IsOurConversion(char16_t c)
{
    return c == u's' || c == u'c' || c == u'd' || c == u'i' || c == u'u' || c == u'x' || c == u'X' || c == u'%';
}

// The piece that starts at f (not at the terminator).
constexpr FormatPiece NextFormatPiece(const char16_t* f)
{
    FormatPiece piece;
    piece.start = f;
    if (*f != u'%') {
        while (*f != 0 && *f != u'%')
            ++f;
        piece.end = f;
        return piece;
    }
    ++f;
    for (;; ++f) {
        if (*f == u'-')
            piece.left = true;
        else if (*f == u'0')
            piece.zero = true;
        else
            break;
    }
    if (*f == u'*') {
        piece.starWidth = true;
        ++f;
    } else {
        while (*f >= u'0' && *f <= u'9' && piece.width < 100000)
            piece.width = piece.width * 10 + (*f++ - u'0');
    }
    if (*f == u'h') {
        piece.size = FormatSize::Short;
        ++f;
    } else if (*f == u'l') {
        piece.size = FormatSize::Long;
        if (*++f == u'l') {
            piece.size = FormatSize::LongLong;
            ++f;
        }
    } else if (*f == u'w') {
        ++f;
    }
    // A format that ends inside a conversion shows what it holds, as one that is not ours does.
    piece.conversion = *f == 0 ? u'?' : *f;
    piece.end = *f == 0 ? f : f + 1;
    return piece;
}

// What an argument is, after the promotions of a variadic call.
enum class FormatArg : unsigned char { Small, Int32, Int64, Wide, Narrow, Other };

template <typename T>
consteval FormatArg FormatArgOf()
{
    using U = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<U, bool> || std::is_enum_v<U>) {
        return FormatArg::Other;
    } else if constexpr (std::is_integral_v<U>) {
        return sizeof(U) < sizeof(int) ? FormatArg::Small : sizeof(U) == 4 ? FormatArg::Int32
                                                        : sizeof(U) == 8 ? FormatArg::Int64
                                                                         : FormatArg::Other;
    } else if constexpr (std::is_pointer_v<U>) {
        using P = std::remove_cv_t<std::remove_pointer_t<U>>;
        return std::is_same_v<P, char16_t> ? FormatArg::Wide
               : std::is_same_v<P, char>   ? FormatArg::Narrow
                                           : FormatArg::Other;
    } else {
        return FormatArg::Other;
    }
}

constexpr bool ArgFits(const FormatPiece& piece, FormatArg arg)
{
    const bool word = arg == FormatArg::Small || arg == FormatArg::Int32;
    switch (piece.conversion) {
    case u's':
        return arg == (piece.size == FormatSize::Short ? FormatArg::Narrow : FormatArg::Wide);
    case u'c':
        return word && piece.size != FormatSize::Long && piece.size != FormatSize::LongLong;
    case u'd':
    case u'i':
    case u'u':
    case u'x':
    case u'X':
        return piece.size == FormatSize::LongLong ? arg == FormatArg::Int64 : word;
    default:
        return false;
    }
}

// True when the arguments, in order, are what the format's conversions take, no more and no fewer.
constexpr bool FormatFits(const char16_t* format, const FormatArg* args, std::size_t count)
{
    std::size_t used = 0;
    for (const char16_t* f = format; *f != 0;) {
        const FormatPiece piece = NextFormatPiece(f);
        f = piece.end;
        if (piece.conversion == 0 || piece.conversion == u'%' || !IsOurConversion(piece.conversion))
            continue;
        if (piece.starWidth && (used == count || !ArgFits(FormatPiece{.conversion = u'd'}, args[used++])))
            return false;
        if (used == count || !ArgFits(piece, args[used++]))
            return false;
    }
    return used == count;
}

// Called only when a format does not fit its arguments: not constexpr, so the build stops there.
void FormatDoesNotFitItsArguments();

// A literal format checked at compile time against the kinds of the arguments that go with it.
template <FormatArg... Kinds>
class CheckedFormat {
public:
    template <typename S>
        requires std::is_convertible_v<const S&, const char16_t*>
    consteval CheckedFormat(const S& literal) : text(literal)
    {
        constexpr FormatArg kinds[] = {Kinds..., FormatArg::Other};
        if (!FormatFits(text, kinds, sizeof...(Kinds)))
            FormatDoesNotFitItsArguments();
    }
    const char16_t* Text() const { return text; }

private:
    const char16_t* text;
};

// The arguments decide the format's type, never the other way round.
template <typename... Args>
using Format = CheckedFormat<FormatArgOf<std::type_identity_t<Args>>()...>;

// The formatter behind StringCchPrintfW; callers go through the checked front.
int FormatArguments(char16_t* dst, std::size_t cch, const char16_t* format, ...);

// A 64-bit number travels as the type %lld reads, whichever 64-bit type it was.
template <typename T>
constexpr auto Promoted(T value)
{
    if constexpr (std::is_integral_v<T> && sizeof(T) == 8)
        return static_cast<std::conditional_t<std::is_signed_v<T>, long long, unsigned long long>>(value);
    else
        return value;
}

} // namespace kernel
