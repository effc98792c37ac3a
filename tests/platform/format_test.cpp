// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel.h"

namespace {

// The result is read up to its terminator, so cch must be from 1 to 64: with 0 nothing is written
// and buf would be read uninitialised.
template <typename... Args>
std::u16string Format(std::size_t cch, kernel::Format<Args...> format, Args... args)
{
    WCHAR buf[64];
    StringCchPrintfW(buf, cch, format, args...);
    return buf;
}

// The extra Other at the end keeps the array from being empty when there are no arguments; the
// count passed on leaves it out.
template <typename... Args>
constexpr bool Fits(const char16_t* format)
{
    constexpr kernel::FormatArg kinds[] = {kernel::FormatArgOf<Args>()..., kernel::FormatArg::Other};
    return kernel::FormatFits(format, kinds, sizeof...(Args));
}

// What the build accepts and refuses; tests/platform/format_mismatch.cmake shows a refusal stops it.
static_assert(Fits<const char16_t*, const char*, int, unsigned, LONG, DWORD, WORD, BYTE, char16_t>(
    u"%s %hs %d %u %ld %lu %d %u %c"));
// On 64-bit Linux long and std::int64_t have 64 bits, so they go with the ll forms.
static_assert(Fits<long long, unsigned long, std::int64_t>(u"%lld %llu %lld"));
// The star takes an int of its own besides the one printed; "%%" and the unknown "%q" take none.
static_assert(Fits<int, int>(u"[%*d] 100%% %q"));
static_assert(!Fits<const char16_t*>(u"%d"));
// Here "%ld" means the 32-bit LONG, as accepted above, and not the host's 64-bit long.
static_assert(!Fits<long>(u"%ld"));
static_assert(!Fits<long long>(u"%ld"));
static_assert(!Fits<int>(u"%lld"));
// "%s" takes wide text and "%hs" narrow text; swapping them would read the characters at the wrong
// size.
static_assert(!Fits<const char*>(u"%s"));
static_assert(!Fits<const char16_t*>(u"%hs"));
// The count has to match both ways: a surplus argument is refused just like a missing one.
static_assert(!Fits<int>(u"no conversion"));
static_assert(!Fits<>(u"%d"));
static_assert(!Fits<bool>(u"%d"));
static_assert(!Fits<double>(u"%d"));

} // namespace

TEST(Format, Conversions)
{
    const DWORD readCount = 64;
    const char latRef = 'N';
    // Widths are minimums and count the sign: -42 in "%05d" is "-0042", and "abcdef" in "%3hs"
    // stays whole. A minus flag overrides the zero, and a negative star width, -3, aligns left in
    // 3.
    struct Case {
        std::u16string got;
        std::u16string want;
    } cases[] = {
        {Format(64, u"%s|%hs", u"wide", "narrow"), u"wide|narrow"},
        {Format(64, u"%c%hc%c", u'\u00e9', 'x', latRef), u"\u00e9xN"},
        {Format(64, u"%d %d %i", 0, -42, 2147483647), u"0 -42 2147483647"},
        {Format(64, u"%ld bytes read from com port\n", readCount), u"64 bytes read from com port\n"},
        {Format(64, u"%lu %u", 4294967295u, 7u), u"4294967295 7"},
        {Format(64, u"%ld", static_cast<LONG>(-2147483647 - 1)), u"-2147483648"},
        {Format(64, u"%x %X %lx", 0xbeefu, 0xbeefu, 0xffffffffu), u"beef BEEF ffffffff"},
        {Format(64, u"%02x%02x", 0x5u, 0xabu), u"05ab"},
        {Format(64, u"[%5d][%-5d][%05d][%-05d]", 42, 42, -42, 42), u"[   42][42   ][-0042][42   ]"},
        {Format(64, u"[%4s][%-4s][%3hs]", u"ab", u"ab", "abcdef"), u"[  ab][ab  ][abcdef]"},
        {Format(64, u"[%*d][%*d]", 4, 7, -3, 7), u"[   7][7  ]"},
        {Format(64, u"100%% %q %"), u"100% %q %"},
        {Format(64, u"%s %hs", static_cast<LPCWSTR>(nullptr), static_cast<const char*>(nullptr)),
         u"(null) (null)"},
        {Format(64, u"%lld %llu", -5000000000ll, 18446744073709551615ull), u"-5000000000 18446744073709551615"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want);
}

// Narrow text is UTF-8 where it is well formed; any other byte is its Latin-1 character.
TEST(Format, NarrowBytesAboveAscii)
{
    EXPECT_EQ(Format(64, u"%hs", "\xc3\xa9t\xc3\xa9"), u"\u00e9t\u00e9");
    // The second character lies beyond 16 bits, so its four bytes become two units, D83D and DCF7.
    EXPECT_EQ(Format(64, u"%hs", "\xe6\x9d\xb1\xf0\x9f\x93\xb7"), u"\u6771\U0001F4F7");
    // 0xe9 would begin a three-byte sequence, but 'z' cannot continue it, so the byte stands for
    // itself.
    EXPECT_EQ(Format(64, u"%hs", "a\xe9z\xff"), u"a\u00e9z\u00ff");
    EXPECT_EQ(Format(64, u"%hs", "\xe6\x9d"), u"\u00e6\u009d");
    EXPECT_EQ(Format(64, u"%hc", '\xb0'), u"\u00b0");
    // The width counts characters after decoding: two bytes become one unit, leaving three spaces.
    EXPECT_EQ(Format(64, u"[%4hs]", "\xc3\xa9"), u"[   \u00e9]");
}

TEST(Format, CutAtCapacityAlwaysTerminated)
{
    WCHAR buf[8];
    // The filler shows which places a call has written to.
    for (WCHAR& c : buf)
        c = u'#';
    // Capacity counts the terminator: of "abc-12345" five characters fit in 6, and buf[6] must
    // stay untouched.
    EXPECT_EQ(StringCchPrintfW(buf, 6, u"%s-%d", u"abc", 12345), -1);
    EXPECT_EQ(std::u16string(buf), u"abc-1");
    EXPECT_EQ(buf[6], u'#');

    // Padding is cut like text: "1" and four of its seven spaces.
    EXPECT_EQ(StringCchPrintfW(buf, 6, u"%-8d|", 1), -1);
    EXPECT_EQ(std::u16string(buf), u"1    ");

    EXPECT_EQ(StringCchPrintfW(buf, 6, u"abcde"), 5);
    EXPECT_EQ(std::u16string(buf), u"abcde");
    EXPECT_EQ(StringCchPrintfW(buf, 1, u"a"), -1);
    EXPECT_EQ(buf[0], 0);

    // The call before left a terminator here. With no capacity not even that may be written, so
    // the filler has to survive.
    buf[0] = u'#';
    EXPECT_EQ(StringCchPrintfW(buf, 0, u"a"), -1);
    EXPECT_EQ(buf[0], u'#');
}
