// SPDX-License-Identifier: GPL-3.0-or-later
// The resource image parser over hand-made .res images.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/resource.h"
#include "platform/resource/res_image.h"
#include "tests/resources/test_bytes.h"

namespace {

// Builds small .res images in memory from planned entries and checks how ParseResImage and
// FindResEntry read them. MakeImage turns each EntryPlan into a header, names and data, and
// records where the data ends, so that a test can tell a whole entry from a cut one. The parsing
// tests read an image intact, cut short at every length, and with sizes damaged or bytes added;
// the lookup test searches a parsed list. Parsed entries point into the image's bytes, so the
// buffer has to outlive them.
struct Name {
    WORD ordinal;
    std::u16string text;  // a string name when not empty
};

struct EntryPlan {
    Name type;
    Name name;
    WORD language;
    std::vector<BYTE> data;
};

struct Image {
    Bytes bytes;
    std::vector<std::size_t> dataEnds;  // where each entry's data ends
};

void PutName(Bytes& b, const Name& n)
{
    // Empty text selects the ordinal, so a plan cannot hold an empty string name.
    if (n.text.empty())
        b.Ordinal(n.ordinal);
    else
        b.Str(n.text);
}

Image MakeImage(const std::vector<EntryPlan>& plans)
{
    Image image;
    // The leading empty entry: 8 bytes of sizes, two 4-byte ordinals and 16 zero bytes make the 32
    // it declares, so the first planned entry starts at offset 32.
    image.bytes.Dword(0).Dword(32).Ordinal(0).Ordinal(0);
    for (int i = 0; i < 4; ++i)
        image.bytes.Dword(0);
    for (const EntryPlan& s : plans) {
        Bytes names;
        PutName(names, s.type);
        PutName(names, s.name);
        // Aligning the names on their own is enough, because they follow 8 bytes of sizes in an
        // entry that itself starts on a 4-byte boundary.
        names.Align4();
        Bytes entry;
        // The header size counts the two size fields, the padded names and 16 bytes of fixed
        // fields: type 6 with "XY" takes 10 bytes, padded to 12, so 8 + 12 + 16 = 36.
        entry.Dword(static_cast<DWORD>(s.data.size())).Dword(static_cast<DWORD>(8 + names.size() + 16));
        entry.Append(names.b).Dword(0).Word(0x1030).Word(s.language).Dword(0).Dword(0);
        image.bytes.Append(entry.b).Append(s.data);
        // Recorded before the padding, which the entry's data size does not count.
        image.dataEnds.push_back(image.bytes.size());
        image.bytes.Align4();
    }
    return image;
}

std::u16string Text(const ResName& n)
{
    std::u16string s;
    // length counts UTF-16 units, so the byte offset is twice the index; LeWord puts each unit
    // together from its bytes.
    for (std::size_t i = 0; i < n.length; ++i)
        s.push_back(static_cast<char16_t>(LeWord(n.text + 2 * i)));
    return s;
}

const std::vector<EntryPlan> kPlans = {
    {{6, u""}, {0, u"XY"}, 0, {}},  // names of 10 bytes: the header's fields follow 2 bytes of padding
    {{5, u""}, {102, u""}, 0x0404, {1, 2, 3}},
    {{0, u"CEUX"}, {0, u"HI_RES_AWARE"}, 0x0409, {1, 0}},
};

TEST(ResImage, ListsEntriesWithOrdinalAndStringNames)
{
    Image image = MakeImage(kPlans);
    std::vector<ResEntry> entries;
    ASSERT_TRUE(ParseResImage(image.bytes.b.data(), image.bytes.size(), entries));
    ASSERT_EQ(entries.size(), 3u);

    EXPECT_TRUE(entries[0].type.isOrdinal);
    EXPECT_EQ(entries[0].type.ordinal, 6);
    EXPECT_FALSE(entries[0].name.isOrdinal);
    EXPECT_EQ(Text(entries[0].name), u"XY");
    EXPECT_EQ(entries[0].language, 0);
    EXPECT_EQ(entries[0].size, 0u);

    EXPECT_TRUE(entries[1].name.isOrdinal);
    EXPECT_EQ(entries[1].name.ordinal, 102);
    EXPECT_EQ(entries[1].language, 0x0404);
    EXPECT_EQ(std::vector<BYTE>(entries[1].data, entries[1].data + entries[1].size), (std::vector<BYTE>{1, 2, 3}));

    EXPECT_FALSE(entries[2].type.isOrdinal);
    EXPECT_EQ(Text(entries[2].type), u"CEUX");
    EXPECT_EQ(Text(entries[2].name), u"HI_RES_AWARE");
    EXPECT_EQ(entries[2].language, 0x0409);
    // The pointer must lie in the image itself, not in a copy: the data ends at 166 and is 2 bytes
    // long, so it starts at 164.
    EXPECT_EQ(entries[2].data, image.bytes.b.data() + image.dataEnds[2] - 2);
    EXPECT_EQ(entries[2].size, 2u);
}

TEST(ResImage, ImageCutAnywhereParsesOnlyAtAnEntryEnd)
{
    Image image = MakeImage(kPlans);
    const std::vector<BYTE>& full = image.bytes.b;
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        // Complete entries in the cut image, or -1 when the cut falls inside one.
        int complete = cut == 32 ? 0 : -1;
        // A cut may fall anywhere from the end of the data to the end of its padding. With kPlans
        // the data ends at 68, 103 and 166, so cuts at 68, at 103 or 104, and at 166 or 167 parse,
        // as does 32 with no entries.
        for (std::size_t i = 0; i < image.dataEnds.size(); ++i)
            if (cut >= image.dataEnds[i] && cut <= (image.dataEnds[i] + 3) / 4 * 4)
                complete = static_cast<int>(i) + 1;

        // An allocation of exactly cut bytes lets a memory checker catch a read past the cut.
        std::unique_ptr<BYTE[]> copy(new BYTE[cut]);
        if (cut)
            std::memcpy(copy.get(), full.data(), cut);
        std::vector<ResEntry> entries;
        bool ok = ParseResImage(copy.get(), cut, entries);
        EXPECT_EQ(ok, complete >= 0);
        // A refused image must leave the list empty, even when whole entries came before the cut.
        EXPECT_EQ(static_cast<int>(entries.size()), complete < 0 ? 0 : complete);
        for (const ResEntry& e : entries)
            EXPECT_LE(e.data + e.size, copy.get() + cut);
    }
}

TEST(ResImage, SizesThatPointPastTheImageAreRefused)
{
    // Offsets into MakeImage(kPlans): the first entry starts at 32 with DataSize, then HeaderSize.
    const std::size_t dataSize = 32, headerSize = 36;
    // Overwrites four bytes in place, low byte first; at + 3 must lie inside the vector.
    auto put = [](std::vector<BYTE>& b, std::size_t at, DWORD v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = static_cast<BYTE>(v >> (8 * i));
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<BYTE>&)> damage;
    };
    // The intact image is 168 bytes, a multiple of 4, so inserted bytes stand where a further
    // entry would start. The 18-byte header there holds 8 bytes of sizes, a 4-byte ordinal and
    // "XY" in 6, and its padding to 20 would lie past the end. The 12-byte one has a name with no
    // terminator.
    const Case cases[] = {
        {"no leading empty entry", [&](std::vector<BYTE>& b) { put(b, 4, 36); }},
        {"header larger than the image", [&](std::vector<BYTE>& b) { put(b, headerSize, 0x10000); }},
        {"header size that wraps", [&](std::vector<BYTE>& b) { put(b, headerSize, 0xFFFFFFFF); }},
        {"header too small for its fields", [&](std::vector<BYTE>& b) { put(b, headerSize, 20); }},
        {"header size zero", [&](std::vector<BYTE>& b) { put(b, headerSize, 0); }},
        {"header that ends inside its names' padding at the image's end",
         [&](std::vector<BYTE>& b) { b.insert(b.end(), {0, 0, 0, 0, 18, 0, 0, 0, 0xFF, 0xFF, 6, 0, 'X', 0, 'Y', 0, 0, 0}); }},
        {"name that runs to the image's end",
         [&](std::vector<BYTE>& b) { b.insert(b.end(), {0, 0, 0, 0, 12, 0, 0, 0, 'A', 0, 'B', 0}); }},
        {"data larger than the image", [&](std::vector<BYTE>& b) { put(b, dataSize, 0x10000); }},
        {"data size that wraps", [&](std::vector<BYTE>& b) { put(b, dataSize, 0xFFFFFFFF); }},
        {"trailing bytes too few for an entry", [&](std::vector<BYTE>& b) { b.insert(b.end(), 4, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh image for each case keeps one damage from carrying over into the next.
        std::vector<BYTE> bytes = MakeImage(kPlans).bytes.b;
        c.damage(bytes);
        std::unique_ptr<BYTE[]> copy(new BYTE[bytes.size()]);
        std::memcpy(copy.get(), bytes.data(), bytes.size());
        std::vector<ResEntry> entries;
        EXPECT_FALSE(ParseResImage(copy.get(), bytes.size(), entries));
        EXPECT_TRUE(entries.empty());
    }
}

TEST(ResImage, LookupPrefersTheGivenLanguageAndMatchesNamesWithoutCase)
{
    // Each entry carries a different data byte, which tells the lookup cases which entry was
    // found. Dialog 105 exists in both languages, with 0x0409 first, so neither taking the first
    // match nor taking the last passes both language cases.
    Image image = MakeImage({
        {{5, u""}, {105, u""}, 0x0409, {1}},
        {{5, u""}, {105, u""}, 0x0404, {2}},
        {{5, u""}, {106, u""}, 0x0409, {3}},
        {{0, u"CEUX"}, {0, u"HI_RES_AWARE"}, 0x0404, {4}},
    });
    std::vector<ResEntry> entries;
    ASSERT_TRUE(ParseResImage(image.bytes.b.data(), image.bytes.size(), entries));
    struct Case {
        const char* what;
        LPCWSTR name;
        LPCWSTR type;
        WORD language;
        int data;  // the first data byte of the entry found, 0 for none
        DWORD error;
    };
    // The error tells a missing type from a missing name: 107 fails on the name because dialogs
    // exist, while RT_MENU fails on the type.
    const Case cases[] = {
        {"0x0404 over an earlier language", MAKEINTRESOURCEW(105), RT_DIALOG, 0x0404, 2, 0},
        {"0x0409 over a later language", MAKEINTRESOURCEW(105), RT_DIALOG, 0x0409, 1, 0},
        {"any language when 0x0404 is missing", MAKEINTRESOURCEW(106), RT_DIALOG, 0x0404, 3, 0},
        {"any language when 0x0409 is missing", u"HI_RES_AWARE", u"CEUX", 0x0409, 4, 0},
        {"string names in any ASCII case", u"Hi_Res_Aware", u"ceux", 0x0404, 4, 0},
        {"an ordinal is not a string name", MAKEINTRESOURCEW(1), u"CEUX", 0x0404, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"a string that only starts the same", u"HI_RES", u"CEUX", 0x0404, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"a longer string", u"HI_RES_AWARE_", u"CEUX", 0x0404, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"a name missing from its type", MAKEINTRESOURCEW(107), RT_DIALOG, 0x0409, 0, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"a type missing from the image", MAKEINTRESOURCEW(105), RT_MENU, 0x0409, 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DWORD error = 0;
        // The name comes before the type here, the reverse of their order in EntryPlan.
        const ResEntry* e = FindResEntry(entries, c.name, c.type, c.language, &error);
        if (c.data) {
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->data[0], c.data);
        } else {
            EXPECT_EQ(e, nullptr);
            // The error is compared only when nothing is found; the 0 in the other cases is not
            // checked.
            EXPECT_EQ(error, c.error);
        }
    }
}

}  // namespace
