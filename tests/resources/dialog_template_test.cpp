// SPDX-License-Identifier: GPL-3.0-or-later
// The template walk over hand-made template bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/resource/dialog_template.h"
#include "tests/resources/test_bytes.h"

namespace {

std::u16string Text(const TemplateField& f)
{
    WCHAR buffer[260];
    EXPECT_TRUE(CopyTemplateText(f, buffer, 260));
    return buffer;
}

// Header and items of a whole template; false when any part of it fails to read.
bool Walk(const BYTE* t, std::size_t size, TemplateHeader* h, std::vector<TemplateItem>* items, std::size_t* end)
{
    if (!ReadTemplateHeader(t, size, h))
        return false;
    std::size_t offset = h->itemsOffset;
    items->clear();
    for (WORD i = 0; i < h->cdit; ++i) {
        TemplateItem item;
        if (!ReadTemplateItem(t, size, &offset, &item))
            return false;
        items->push_back(item);
    }
    *end = offset;
    return true;
}

// A template with a font, a menu ordinal, a class and a title string, and three items: an ordinal
// class with a string title, a string class with an ordinal title, and an empty title with
// creation data, which ends the template.
Bytes FullTemplate()
{
    Bytes t;
    t.Dword(0x80C00048).Dword(0x80000000).Word(3);
    t.Word(1).Word(static_cast<WORD>(-2)).Word(156).Word(129);
    t.Ordinal(129).Str(u"Cls").Str(u"關於 Title").Word(9).Str(u"Face");
    t.Align4().Dword(0x50020000).Dword(0x4).Word(static_cast<WORD>(-3)).Word(4).Word(5).Word(6).Word(65535);
    t.Ordinal(0x82).Str(u"Hi").Word(0);
    t.Align4().Dword(0x50000803).Dword(0).Word(12).Word(12).Word(20).Word(20).Word(201);
    t.Str(u"SysTreeView32").Ordinal(101).Word(0);
    t.Align4().Dword(0x50010000).Dword(0).Word(7).Word(8).Word(9).Word(10).Word(1);
    t.Ordinal(0x80).Word(0).Word(6).Byte(0xDE).Byte(0xAD).Byte(0xBE).Byte(0xEF);
    return t;
}

TEST(TemplateWalk, ReadsEveryFieldAtAnyAddress)
{
    Bytes t = FullTemplate();
    // Items align from the template's own start, wherever the template lies in memory.
    for (std::size_t base = 0; base < 4; ++base) {
        SCOPED_TRACE(base);
        std::vector<BYTE> memory(base + t.size());
        std::memcpy(memory.data() + base, t.b.data(), t.size());
        const BYTE* p = memory.data() + base;

        TemplateHeader h;
        std::vector<TemplateItem> items;
        std::size_t end = 0;
        ASSERT_TRUE(Walk(p, t.size(), &h, &items, &end));
        EXPECT_EQ(end, t.size());

        EXPECT_EQ(h.style, 0x80C00048u);
        EXPECT_EQ(h.exStyle, 0x80000000u);
        EXPECT_EQ(h.cdit, 3);
        EXPECT_EQ(h.x, 1);
        EXPECT_EQ(h.y, -2);
        EXPECT_EQ(h.cx, 156);
        EXPECT_EQ(h.cy, 129);
        EXPECT_TRUE(h.menu.isOrdinal);
        EXPECT_EQ(h.menu.ordinal, 129);
        EXPECT_FALSE(h.windowClass.isOrdinal);
        EXPECT_EQ(Text(h.windowClass), u"Cls");
        EXPECT_EQ(Text(h.title), u"關於 Title");
        EXPECT_TRUE(h.hasFont);
        EXPECT_EQ(h.pointSize, 9);
        EXPECT_EQ(Text(h.face), u"Face");

        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[0].style, 0x50020000u);
        EXPECT_EQ(items[0].exStyle, 0x4u);
        EXPECT_EQ(items[0].x, -3);
        EXPECT_EQ(items[0].y, 4);
        EXPECT_EQ(items[0].cx, 5);
        EXPECT_EQ(items[0].cy, 6);
        EXPECT_EQ(items[0].id, 65535);
        EXPECT_TRUE(items[0].windowClass.isOrdinal);
        EXPECT_EQ(items[0].windowClass.ordinal, 0x82);
        EXPECT_EQ(Text(items[0].title), u"Hi");
        EXPECT_EQ(items[0].creationData, nullptr);

        EXPECT_EQ(items[1].id, 201);
        EXPECT_EQ(items[1].style, 0x50000803u);
        EXPECT_FALSE(items[1].windowClass.isOrdinal);
        EXPECT_EQ(Text(items[1].windowClass), u"SysTreeView32");
        EXPECT_TRUE(items[1].title.isOrdinal);
        EXPECT_EQ(items[1].title.ordinal, 101);
        EXPECT_EQ(items[1].creationData, nullptr);

        EXPECT_EQ(items[2].id, 1);
        EXPECT_EQ(items[2].x, 7);
        EXPECT_EQ(items[2].cy, 10);
        EXPECT_EQ(items[2].windowClass.ordinal, 0x80);
        EXPECT_FALSE(items[2].title.isOrdinal);
        EXPECT_EQ(items[2].title.length, 0u);
        EXPECT_EQ(Text(items[2].title), u"");
        ASSERT_EQ(items[2].creationDataSize, 4u);
        EXPECT_EQ(std::vector<BYTE>(items[2].creationData, items[2].creationData + 4),
                  (std::vector<BYTE>{0xDE, 0xAD, 0xBE, 0xEF}));
    }
}

TEST(TemplateWalk, WithoutSetFontNoFontFieldsAreRead)
{
    // The title leaves the header at byte 26, so the item starts at 28; a walk that read a point
    // size and a face there would take the item's style for them.
    Bytes t;
    t.Dword(0x80000000).Dword(0).Word(1).Word(0).Word(0).Word(10).Word(10);
    t.Word(0).Word(0).Str(u"T");
    t.Align4().Dword(0x50000000).Dword(0).Word(1).Word(2).Word(3).Word(4).Word(42);
    t.Ordinal(0x82).Str(u"x").Word(0);

    TemplateHeader h;
    std::vector<TemplateItem> items;
    std::size_t end = 0;
    ASSERT_TRUE(Walk(t.b.data(), t.size(), &h, &items, &end));
    EXPECT_FALSE(h.hasFont);
    EXPECT_EQ(h.pointSize, 0);
    EXPECT_EQ(h.face.length, 0u);
    EXPECT_FALSE(h.menu.isOrdinal);
    EXPECT_EQ(h.menu.length, 0u);
    EXPECT_EQ(h.windowClass.length, 0u);
    EXPECT_EQ(Text(h.title), u"T");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].style, 0x50000000u);
    EXPECT_EQ(items[0].id, 42);
    EXPECT_EQ(Text(items[0].title), u"x");
    EXPECT_EQ(end, t.size());
}

TEST(TemplateWalk, CreationDataCountCoversItsOwnWord)
{
    struct Case {
        WORD count;
        std::vector<BYTE> data;
    };
    const Case cases[] = {
        {0, {}},
        {6, {1, 2, 3, 4}},
        {5, {9, 8, 7}},  // odd: the next item is found on the following 4-byte boundary
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Bytes t;
        t.Dword(0).Dword(0).Word(2).Word(0).Word(0).Word(0).Word(0).Word(0).Word(0).Word(0);
        t.Align4().Dword(0).Dword(0).Word(0).Word(0).Word(1).Word(1).Word(1).Ordinal(0x82).Word(0);
        t.Word(c.count).Append(c.data);
        t.Align4().Dword(0).Dword(0).Word(0).Word(0).Word(1).Word(1).Word(2).Ordinal(0x80).Word(0).Word(0);

        TemplateHeader h;
        std::vector<TemplateItem> items;
        std::size_t end = 0;
        ASSERT_TRUE(Walk(t.b.data(), t.size(), &h, &items, &end));
        ASSERT_EQ(items.size(), 2u);
        EXPECT_EQ(items[0].creationDataSize, c.data.size());
        if (!c.data.empty()) {
            EXPECT_EQ(std::vector<BYTE>(items[0].creationData, items[0].creationData + c.data.size()), c.data);
        }
        EXPECT_EQ(items[1].id, 2);
        EXPECT_EQ(items[1].windowClass.ordinal, 0x80);
        EXPECT_EQ(end, t.size());
    }
}

TEST(TemplateWalk, TemplateCutShortAtAnyByteFails)
{
    Bytes t = FullTemplate();
    for (std::size_t cut = 0; cut < t.size(); ++cut) {
        SCOPED_TRACE(cut);
        // Exactly cut bytes on the heap, so that the sanitizer sees any read past them.
        std::unique_ptr<BYTE[]> copy(new BYTE[cut]);
        if (cut)
            std::memcpy(copy.get(), t.b.data(), cut);
        TemplateHeader h;
        std::vector<TemplateItem> items;
        std::size_t end = 0;
        EXPECT_FALSE(Walk(copy.get(), cut, &h, &items, &end));
    }
}

TEST(TemplateWalk, CopyTemplateTextCutsAndTerminates)
{
    // "Hello" one byte into the buffer: the text is not 2-byte aligned.
    Bytes raw;
    raw.Byte(0).Str(u"Hello");
    const TemplateField hello{false, 0, raw.b.data() + 1, 5};
    const TemplateField ordinal{true, 101, nullptr, 0};
    struct Case {
        const TemplateField* field;
        std::size_t cch;
        std::u16string expected;
        bool fitted;
    };
    const Case cases[] = {
        {&hello, 6, u"Hello", true},
        {&hello, 5, u"Hell", false},
        {&hello, 1, u"", false},
        {&ordinal, 4, u"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cch);
        WCHAR buffer[8];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(CopyTemplateText(*c.field, buffer, c.cch), c.fitted);
        EXPECT_EQ(std::u16string(buffer), c.expected);
        for (std::size_t i = c.cch; i < 8; ++i)
            EXPECT_EQ(buffer[i], u'#') << "written past cch at " << i;
    }
}

}  // namespace
