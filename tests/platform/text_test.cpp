// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/extensions.h"
#include "platform/kernel.h"
#include "tests/support/temp_folder.h"

// Checks the wide-string helpers and the conversions between UTF-16 and UTF-8, mostly at the
// edges: text that just fits, text one unit too long, and malformed input. Sizes count units of
// the target buffer, terminator included. The last test uses a converted path to open a real file.
TEST(Text, CopyAndCatCutToFitAndStayTerminated)
{
    WCHAR buf[5];
    EXPECT_EQ(StringCchCopyW(buf, 5, u"abcd"), 0);
    EXPECT_EQ(std::u16string(buf), u"abcd");
    // Too long a text is reported, yet the buffer still gets the four characters that fit.
    EXPECT_NE(StringCchCopyW(buf, 5, u"abcdef"), 0);
    EXPECT_EQ(std::u16string(buf), u"abcd");

    EXPECT_EQ(StringCchCopyW(buf, 5, u"ab"), 0);
    EXPECT_EQ(StringCchCatW(buf, 5, u"cd"), 0);
    EXPECT_EQ(std::u16string(buf), u"abcd");
    EXPECT_NE(StringCchCatW(buf, 5, u"e"), 0);
    EXPECT_EQ(std::u16string(buf), u"abcd");

    // No terminator within the three units: the call must fail without searching further or
    // writing.
    WCHAR unterminated[3] = {u'x', u'y', u'z'};
    EXPECT_NE(StringCchCatW(unterminated, 3, u"a"), 0);
    EXPECT_EQ(unterminated[2], u'z');
}

TEST(Text, CompareIgnoringCase)
{
    EXPECT_EQ(_wcsicmp(u"SOFTWARE\\Korvalo", u"software\\KORVALO"), 0);
    EXPECT_EQ(_wcsicmp(u"\u00c4RGER", u"\u00e4rger"), 0);
    EXPECT_EQ(_wcsicmp(u"\u0416", u"\u0436"), 0);
    // A plain comparison would put a after A and give the opposite sign, so this shows that case
    // is folded before ordering.
    EXPECT_LT(_wcsicmp(u"abc", u"ABD"), 0);
    EXPECT_GT(_wcsicmp(u"abcd", u"ABC"), 0);
    EXPECT_NE(lstrcmpW(u"abc", u"ABC"), 0);
    EXPECT_EQ(lstrlenW(u"abc"), 3);
}

TEST(Text, Utf8RoundTrip)
{
    // The last character before .JPG takes two UTF-16 units and four UTF-8 bytes.
    const char16_t* wide = u"/tmp/Fotos \u00e9t\u00e9 \u6771\u4eac \U0001F4F7.JPG";
    char narrow[64];
    ASSERT_TRUE(platform::WideToUtf8(wide, narrow, sizeof narrow));
    EXPECT_STREQ(narrow, "/tmp/Fotos \xc3\xa9t\xc3\xa9 \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x93\xb7.JPG");
    WCHAR back[64];
    ASSERT_TRUE(platform::Utf8ToWide(narrow, back, 64));
    EXPECT_EQ(std::u16string(back), wide);
}

TEST(Text, ConversionsRefuseBadInputAndShortBuffers)
{
    char narrow[8];
    const char16_t loneHigh[] = {u'a', 0xD83D, u'b', 0};
    const char16_t loneLow[] = {0xDC00, 0};
    EXPECT_FALSE(platform::WideToUtf8(loneHigh, narrow, sizeof narrow));
    EXPECT_FALSE(platform::WideToUtf8(loneLow, narrow, sizeof narrow));
    EXPECT_FALSE(platform::WideToUtf8(u"12345678", narrow, sizeof narrow));
    EXPECT_TRUE(platform::WideToUtf8(u"1234567", narrow, sizeof narrow));
    // A three-byte character that would end on the terminator's place does not fit.
    EXPECT_FALSE(platform::WideToUtf8(u"12345\u6771", narrow, sizeof narrow));

    WCHAR wide[4];
    // In order: an overlong slash, an encoded surrogate, a code point above U+10FFFF, a cut-off
    // sequence, a lone continuation byte, and a byte UTF-8 never uses.
    for (const char* bad : {"\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "ab\xe6\x9d", "\x80", "\xff"})
        EXPECT_FALSE(platform::Utf8ToWide(bad, wide, 4)) << bad;
    EXPECT_FALSE(platform::Utf8ToWide("abcd", wide, 4));
    // Two letters, a surrogate pair and the terminator need five units; with one letter it is
    // exactly four.
    EXPECT_FALSE(platform::Utf8ToWide("ab\xf0\x9f\x93\xb7", wide, 4));
    EXPECT_TRUE(platform::Utf8ToWide("a\xf0\x9f\x93\xb7", wide, 4));
}

TEST(Files, WideOpenUsesUtf8Path)
{
    support::TempFolder folder("korvalo-files");
    const std::string narrowPath = folder.File("\xc3\xa9t\xc3\xa9.txt");
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(platform::Utf8ToWide(narrowPath.c_str(), path, MAX_PATH));

    FILE* out = _wfopen(path, u"wb");
    ASSERT_NE(out, nullptr);
    std::fputs("photo", out);
    std::fclose(out);
    // Opened by its narrow name to prove that the wide call created exactly this file.
    FILE* in = std::fopen(narrowPath.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    char text[8] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text, in), 5u);
    std::fclose(in);
    EXPECT_STREQ(text, "photo");

    std::remove(narrowPath.c_str());
    EXPECT_EQ(_wfopen(path, u"rb"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}
