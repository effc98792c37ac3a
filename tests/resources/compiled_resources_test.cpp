// SPDX-License-Identifier: GPL-3.0-or-later
// The resources compiled into the program, read back through the resource calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/resource.h"
#include "resources/resource_image.h"
#include "platform/resource/icon_file.h"
#include "platform/resource/res_image.h"
#include "ui/resource_ids.h"
#include "platform/resource/dialog_template.h"
#include "tests/resources/test_bytes.h"
#include "tests/test_locale.h"

namespace {

// Looks up the resources built into the program through Windows-style resource calls, decodes
// their bytes and compares them with tables kept here. Find hands out a pointer and a size, on
// which the menu, accelerator and dialog tests run their readers; the icon test works on a whole
// icon file built from the group. Where a resource exists in two languages, a ResourceLocale
// object has to be alive before the lookup, because both sets use the same ids. The tables are
// exact, so a change to a resource needs the same change here.
struct Data {
    const BYTE* bytes;
    DWORD size;
};

// A null module stands for the program itself. A missing resource is recorded as a failure, but
// the test goes on with a null pointer and size 0, so callers assert on the size or on a reader's
// result before they touch the bytes.
Data Find(LPCWSTR name, LPCWSTR type)
{
    HRSRC r = FindResourceW(nullptr, name, type);
    EXPECT_NE(r, nullptr);
    if (!r)
        return {nullptr, 0};
    return {static_cast<const BYTE*>(LockResource(LoadResource(nullptr, r))), SizeofResource(nullptr, r)};
}

// The buffer of 260 units is well above the longest caption or control text in the tables below.
std::u16string Text(const TemplateField& f)
{
    WCHAR buffer[260];
    EXPECT_TRUE(CopyTemplateText(f, buffer, 260));
    return buffer;
}

// Folds a to z only, whatever the locale; digits, as in SysTreeView32, stay as they are.
std::u16string Upper(std::u16string s)
{
    for (char16_t& c : s)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
    return s;
}

// The locales whose sets the tests read: LANGUAGE as a user would set it, and the set it names.
struct Set {
    const char* locale;
    WORD language;
};
// 0x0404 and 0x0409 are the Windows language ids of Chinese (Taiwan) and English (United States).
constexpr Set kSets[] = {{"zh_TW.UTF-8", 0x0404}, {"en_US.UTF-8", 0x0409}};

TEST(CompiledResources, ImageHoldsTheProgramsResourcesInTraditionalChineseAndEnglish)
{
    std::vector<ResEntry> entries;
    ASSERT_TRUE(ParseResImage(KorvaloResourceImage, KorvaloResourceImageSize, entries));
    // (type, name, language) with string names written as text and ordinals as numbers.
    std::set<std::tuple<int, int, std::u16string, int>> found;
    // The name's text is raw little-endian 16-bit units, so unit i starts at byte 2 * i. An
    // ordinal name has to come out with an empty text to match the table.
    for (const ResEntry& e : entries) {
        std::u16string name;
        for (std::size_t i = 0; i < e.name.length; ++i)
            name.push_back(static_cast<char16_t>(LeWord(e.name.text + 2 * i)));
        // A type or name given as text gets -1 in place of its number. HI_RES_AWARE, where both
        // are text, becomes {-1, -1, "HI_RES_AWARE", 0x0404}. The set makes the order of the
        // entries irrelevant.
        found.insert({e.type.isOrdinal ? e.type.ordinal : -1, e.name.isOrdinal ? e.name.ordinal : -1, name, e.language});
    }
    // The icon, the accelerators and the high-resolution flag exist once and serve both sets.
    std::set<std::tuple<int, int, std::u16string, int>> expected = {
        {3, 1, u"", 0x0404}, {3, 2, u"", 0x0404}, {3, 3, u"", 0x0404},  // the icon's three images
        {14, 101, u"", 0x0404},
        {9, 2, u"", 0x0404},
        {-1, -1, u"HI_RES_AWARE", 0x0404},
    };
    // Type 6 is a block of 16 strings, 4 a menu and 5 a dialog. String block n holds the ids from
    // 16 * (n - 1), so blocks 1 to 4 span ids 0 to 63. Each language adds 13 entries to the 6
    // shared ones, 32 in all.
    for (const Set& set : kSets)
        for (const auto& [type, name] : std::vector<std::pair<int, int>>{
                 {6, 1}, {6, 2}, {6, 3}, {6, 4}, {4, 102}, {4, 129}, {4, 130}, {4, 131}, {5, 102}, {5, 103}, {5, 105},
                 {5, 106}, {5, 107}})
            expected.insert({type, name, u"", set.language});
    // Equality works both ways: a resource added to the program without a row here fails as much
    // as a lost one.
    EXPECT_EQ(found, expected);
}

TEST(CompiledResources, StringsLoadCutAndTerminated)
{
    struct Case {
        UINT id;
        // Room in units, terminator included. "Korvalo" needs 8; with 7 it is cut to "Korval", and
        // with 1 only the terminator fits.
        int cch;
        std::u16string expected;
    };
    // Id 3 belongs to block 1, which exists; id 200 belongs to block 200 / 16 + 1 = 13, which does
    // not. Both have to give an empty string and length 0.
    const Case cases[] = {
        {IDS_APP_TITLE, 100, u"Korvalo"},
        {IDS_APP_CLASS, 100, u"KORVALO_MULTI"},
        {IDS_APP_TITLE, 8, u"Korvalo"},
        {IDS_APP_TITLE, 7, u"Korval"},
        {IDS_APP_CLASS, 4, u"KOR"},
        {IDS_APP_TITLE, 1, u""},
        {3, 100, u""},    // a gap in the first block
        {200, 100, u""},  // a block that does not exist
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " cch " << c.cch);
        // Has to stay longer than the largest cch above, 100, because the unit at index cch is
        // read below.
        WCHAR buffer[120];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        // The result counts the units copied after the cut, without the terminator: 6 for
        // "Korval".
        EXPECT_EQ(LoadStringW(GetModuleHandleW(nullptr), c.id, buffer, c.cch), static_cast<int>(c.expected.size()));
        EXPECT_EQ(std::u16string(buffer), c.expected);
        // Still the filler, so nothing was written past the room that was given.
        EXPECT_EQ(buffer[c.cch], u'#');
    }
}

TEST(CompiledResources, LookupsThatFailSayWhy)
{
    int other;
    // The address of a local serves as a handle that is not the program's; what it points to is
    // never read.
    HINSTANCE foreign = reinterpret_cast<HINSTANCE>(&other);
    // Cleared first, so that a code left by an earlier call cannot satisfy the check on the first
    // lookup.
    SetLastError(0);
    // 104 is the one number between 102 and 107 that no dialog has.
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(104), RT_DIALOG), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(FindResourceW(foreign, MAKEINTRESOURCEW(IDD_ABOUT), RT_DIALOG), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GetModuleHandleW(u"other.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

    // Found through the program's own handle and loaded through null: both have to name the same
    // module. A foreign module is refused even with a good resource handle.
    HRSRC about = FindResourceW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUT), RT_DIALOG);
    ASSERT_NE(about, nullptr);
    EXPECT_NE(LoadResource(nullptr, about), nullptr);
    EXPECT_EQ(LoadResource(foreign, about), nullptr);
    // A handle the lookup never gave out reaches nothing.
    HRSRC bogus = reinterpret_cast<HRSRC>(&other);
    EXPECT_EQ(LoadResource(nullptr, bogus), nullptr);
    EXPECT_EQ(SizeofResource(nullptr, bogus), 0u);
    EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
}

TEST(CompiledResources, HighResolutionFlagIsOne)
{
    Data d = Find(u"HI_RES_AWARE", u"CEUX");
    // Stops here when the lookup failed, as Find then gives size 0 and a null pointer.
    ASSERT_EQ(d.size, 2u);
    EXPECT_EQ(LeWord(d.bytes), 1);
}

// A menu flattened to its items in order: depth, flags, command (0 for a pop-up) and text.
struct MenuRow {
    // 0 for the items of the bar itself, 1 for those inside one of its pop-ups.
    int depth;
    WORD flags;
    WORD id;
    std::u16string text;
    bool operator==(const MenuRow&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints rows with it when a comparison
// fails. The text shows up as its length only.
void PrintTo(const MenuRow& r, std::ostream* os)
{
    *os << "{depth " << r.depth << ", flags " << r.flags << ", id " << r.id << ", " << r.text.size() << " units}";
}

// Marks an item that opens a further level; its own items follow directly after its text.
constexpr WORD kPopup = 0x0010;
// Marks the last item of its level; the format holds no item count.
constexpr WORD kEnd = 0x0080;

// Reads one level starting at offset at, appends its rows and returns the offset behind its last
// item. For the English main menu, Help is read at depth 0, a nested call reads About at depth 1
// and returns at its end flag, and the outer loop goes on to Settings, which ends the bar.
std::size_t ReadMenuItems(const BYTE* p, std::size_t at, int depth, std::vector<MenuRow>& rows)
{
    for (;;) {
        MenuRow row{depth, LeWord(p + at), 0, u""};
        at += 2;
        // A pop-up has no command word: its text comes right after the flags, and id stays 0.
        if (!(row.flags & kPopup)) {
            row.id = LeWord(p + at);
            at += 2;
        }
        std::size_t used;
        row.text = StringAt(p + at, &used);
        // used counts bytes, terminator included, so at lands on the flags of the next item.
        at += used;
        rows.push_back(row);
        if (row.flags & kPopup)
            at = ReadMenuItems(p, at, depth + 1, rows);
        // Tested only after the nested level is read, since a pop-up that closes its own level
        // carries both flags and its items still come first.
        if (row.flags & kEnd)
            return at;
    }
}

TEST(CompiledResources, MenusHoldTheirItemsInOrderInEachLanguage)
{
    struct Case {
        const char* locale;
        WORD id;
        std::vector<MenuRow> rows;
    };
    const Case cases[] = {
        {"zh_TW.UTF-8", IDR_MAIN_MENU,
         {{0, kPopup, 0, u"說明"}, {1, kEnd, IDM_ABOUT, u"關於"}, {0, kEnd, IDM_SETTINGS, u"設定"}}},
        {"zh_TW.UTF-8", IDR_DIALOG_MENU, {{0, 0, IDM_DLG_OK, u"確定"}, {0, kEnd, IDM_DLG_CANCEL, u"取消"}}},
        {"en_US.UTF-8", IDR_MAIN_MENU,
         {{0, kPopup, 0, u"Help"}, {1, kEnd, IDM_ABOUT, u"About"}, {0, kEnd, IDM_SETTINGS, u"Settings"}}},
        {"en_US.UTF-8", IDR_DIALOG_MENU, {{0, 0, IDM_DLG_OK, u"OK"}, {0, kEnd, IDM_DLG_CANCEL, u"Cancel"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.locale << " menu " << c.id);
        // Lives until the end of the round, so the lookup below finds this language's menu.
        ResourceLocale locale(c.locale);
        Data d = Find(MAKEINTRESOURCEW(c.id), RT_MENU);
        ASSERT_GE(d.size, 4u);
        EXPECT_EQ(LeDword(d.bytes), 0u);  // version 0, no extra header
        std::vector<MenuRow> rows;
        // The items start behind the 4-byte header and have to end exactly at the resource's size,
        // so stray bytes at the end fail too.
        EXPECT_EQ(ReadMenuItems(d.bytes, 4, 0, rows), d.size);
        EXPECT_EQ(rows, c.rows);
    }
}

TEST(CompiledResources, AcceleratorsAreCtrlACtrlQAndF1)
{
    Data d = Find(MAKEINTRESOURCEW(IDR_MAIN_ACCEL), RT_ACCELERATOR);
    // Three entries of 8 bytes each: flags, key, command and two bytes of padding, which are not
    // compared.
    ASSERT_EQ(d.size, 24u);
    // Flags: virtual key 0x01, no highlighting 0x02, Ctrl 0x08; 0x80 ends the table.
    const WORD expected[3][3] = {{0x0B, 0x41, IDM_ABOUT}, {0x0B, 0x51, IDM_QUIT}, {0x83, 0x70, IDM_MANUAL}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(LeWord(d.bytes + 8 * i), expected[i][0]);
        EXPECT_EQ(LeWord(d.bytes + 8 * i + 2), expected[i][1]);
        EXPECT_EQ(LeWord(d.bytes + 8 * i + 4), expected[i][2]);
    }
}

TEST(CompiledResources, IconGroupMakesAnIcoFileOfThreeSizes)
{
    std::vector<BYTE> ico;
    ASSERT_TRUE(IconFileFromGroup(nullptr, MAKEINTRESOURCEW(IDI_APP_ICON), ico));
    // A 6-byte header and three directory entries of 16 bytes, 54 bytes before the first image.
    // The header holds a zero word, type 1 for icons and the number of images.
    ASSERT_GE(ico.size(), 6u + 3 * 16);
    EXPECT_EQ(LeWord(&ico[0]), 0);
    EXPECT_EQ(LeWord(&ico[2]), 1);
    ASSERT_EQ(LeWord(&ico[4]), 3);

    std::set<int> sizes;
    // Where the next image has to begin: 54 at first, then the end of the image before it.
    std::size_t next = 6 + 3 * 16;
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const BYTE* e = &ico[6 + 16 * i];
        // Width and height take one byte each in a directory entry, which is enough for 48.
        int w = e[0], h = e[1];
        sizes.insert(w);
        EXPECT_EQ(w, h);
        EXPECT_EQ(LeWord(e + 4), 1);   // planes
        EXPECT_EQ(LeWord(e + 6), 32);  // bits per pixel
        DWORD bytes = LeDword(e + 8), offset = LeDword(e + 12);
        EXPECT_EQ(offset, next);  // images follow each other without gaps or overlaps
        ASSERT_LE(offset + bytes, ico.size());
        next = offset + bytes;

        // A 32-bit DIB of doubled height: colour rows, then the 1-bit mask of transparent pixels.
        const BYTE* dib = &ico[offset];
        // A mask row has one bit per pixel and is padded to 4 bytes: 4 bytes for widths 16 and 32,
        // and 8 for 48, where (48 + 31) / 32 is 2.
        std::size_t maskStride = (w + 31) / 32 * 4;
        // For 16 by 16 this is 40 + 1024 + 64 = 1128 bytes. It has to hold before the pixel loop,
        // which reads up to the end of the mask.
        ASSERT_EQ(bytes, 40 + 4u * w * h + maskStride * h);
        EXPECT_EQ(LeDword(dib), 40u);
        EXPECT_EQ(static_cast<int>(LeDword(dib + 4)), w);
        EXPECT_EQ(static_cast<int>(LeDword(dib + 8)), 2 * h);
        EXPECT_EQ(LeWord(dib + 14), 32);
        EXPECT_EQ(LeDword(dib + 16), 0u);  // uncompressed

        int opaque = 0, pin = 0, body = 0, maskMismatch = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Pixels are stored blue, green, red, alpha. Rows run from the bottom up in both
                // the colours and the mask, so one y serves both without a flip.
                const BYTE* px = dib + 40 + 4 * (y * w + x);
                BYTE b = px[0], g = px[1], r = px[2], a = px[3];
                // The leftmost pixel is the top bit of its byte: x = 0 is shifted by 7, and x = 9
                // is in byte 1, shifted by 6.
                bool transparent = (dib[40 + 4 * w * h + y * maskStride + x / 8] >> (7 - x % 8)) & 1;
                // The mask bit has to be set exactly where alpha is 0; a half-transparent pixel
                // counts as drawn.
                maskMismatch += transparent != (a == 0);
                opaque += a == 255;
                // Only fully opaque pixels count towards the two colours, so a blended edge cannot
                // pass for either.
                pin += a == 255 && r > 200 && g < 90 && b < 90;
                body += a == 255 && r < 80 && g < 90 && b < 100;
            }
        EXPECT_EQ(maskMismatch, 0);
        // A picture, not an empty square: mostly drawn, with the red pin and the dark camera body.
        EXPECT_GT(opaque, w * h / 3);
        EXPECT_GT(pin, 0);
        EXPECT_GT(body, 0);
    }
    // The last image ends the file.
    EXPECT_EQ(next, ico.size());
    EXPECT_EQ(sizes, (std::set<int>{16, 32, 48}));

    // ico still holds the good file from above, so this also shows that a failed call empties the
    // vector.
    EXPECT_FALSE(IconFileFromGroup(nullptr, MAKEINTRESOURCEW(999), ico));
    EXPECT_TRUE(ico.empty());
}

// One control of a template as the tables give it.
struct Control {
    WORD id;
    // The predefined classes are 0x80 button, 0x81 edit, 0x82 static, 0x84 scroll bar and 0x85
    // combo box. Any value but 0 makes the test skip className.
    WORD classOrdinal;        // 0 for a class given by name
    std::u16string className;
    std::u16string text;
    // When this is not 0 the title has to be a number, and text is not compared.
    WORD titleOrdinal;        // a resource number instead of a text
    // In dialog units, which scale with the dialog's font, not in pixels.
    std::int16_t x, y, cx, cy;
    DWORD style;
};

// Holds no position, menu or window class: the test expects 0,0 and two empty fields for each
// template.
struct Dialog {
    WORD id;
    DWORD style;
    DWORD exStyle;
    std::int16_t cx, cy;
    std::u16string caption;
    WORD pointSize;
    std::u16string face;
    std::vector<Control> controls;
};

const std::u16string kMingLiU = u"新細明體";
// Used by both About dialogs in either language, and by all four dialogs in the English set.
const std::u16string kShellDlg = u"MS Shell Dlg";

// Shared by the two About templates, which place it alike. The icon's number stands in
// titleOrdinal, so its text stays empty.
const Control kAboutIcon{IDC_ABOUT_ICON, 0x82, u"", u"", IDI_APP_ICON, 12, 12, 20, 20, 0x50000803};
const std::u16string kHomepage = u"https://korvalo.org/";

// One set's texts, in the order of the tables below.
struct Texts {
    std::u16string face, caption, version, author, summary, receiver, license;
    std::u16string port, speed, source, destination, chooser, photos, sidecar, lateTagging;
};

Texts TextsOf(WORD language)
{
    // Both lists fill Texts by position, so a member added or moved there needs the same change in
    // each. A language other than 0x0404 gets the English texts. The version macro has to be a
    // string literal, as it is joined to its neighbours at compile time.
    if (language == 0x0404)
        return {kMingLiU, u"關於 Korvalo", u"Korvalo " KORVALO_VERSION_U u" 版", u"Korvalo 開發者",
                u"以即時 GPS 定位標記相片", u"位置取自 NMEA 接收器", u"授權：GPL-3.0-or-later",
                u"連接埠", u"鮑率", u"來源資料夾", u"目的資料夾", u"選擇資料夾：", u"相片", u"附屬檔名稱", u"延後標記"};
    return {kShellDlg, u"About Korvalo", u"Korvalo " KORVALO_VERSION_U, u"Korvalo developers",
            u"Tags photos with a live GPS fix", u"Position from an NMEA receiver", u"License: GPL-3.0-or-later",
            u"COM Port", u"Baud Rate", u"Source Dir", u"Destination Dir", u"Select Directory :", u"Photos",
            u"Sidecar name", u"Late tagging"};
}

// The four templates of one set: the same controls in both, with the set's font and texts.
std::vector<Dialog> DialogsOf(WORD language)
{
    const Texts t = TextsOf(language);
    // A control's row reads id, class number, class name, text, title number, x, y, cx, cy, style.
    // The rows have to stand in the template's own order, because the test walks both side by
    // side.
    return {
        {IDD_SETTINGS, 0x80000040, 0, 147, 174, u"", 9, t.face,
         {
             {IDC_STATIC, 0x82, u"", t.port, 0, 7, 6, 31, 8, 0x50020000},
             {IDC_STATIC, 0x82, u"", t.speed, 0, 7, 20, 30, 8, 0x50020000},
             {IDC_STATIC, 0x82, u"", t.source, 0, 7, 36, 107, 8, 0x50020000},
             {IDC_SOURCE_DIR, 0x81, u"", u"", 0, 7, 48, 107, 14, 0x50810080},
             {IDC_STATIC, 0x82, u"", t.destination, 0, 7, 66, 67, 13, 0x50020000},
             {IDC_DEST_DIR, 0x81, u"", u"", 0, 6, 80, 107, 14, 0x50810080},
             {IDC_COM_PORT, 0x85, u"", u"", 0, 43, 5, 90, 76, 0x50210002},
             {IDC_BAUD_RATE, 0x85, u"", u"", 0, 43, 22, 90, 76, 0x50210003},
             {IDC_BROWSE_SOURCE, 0x80, u"", u"...", 0, 119, 48, 12, 14, 0x50010000},
             {IDC_BROWSE_DEST, 0x80, u"", u"...", 0, 119, 79, 12, 14, 0x50010000},
             {IDC_STATIC, 0x82, u"", t.photos, 0, 7, 102, 31, 8, 0x50020000},
             {IDC_PHOTO_FILES, 0x85, u"", u"", 0, 43, 100, 90, 40, 0x50210003},
             {IDC_STATIC, 0x82, u"", t.sidecar, 0, 7, 118, 107, 8, 0x50020000},
             {IDC_SIDECAR_NAME, 0x85, u"", u"", 0, 7, 130, 90, 40, 0x50210003},
             {IDC_SIDECAR_READERS, 0x82, u"", u"", 0, 7, 146, 126, 8, 0x50020000},
             {IDC_STATIC, 0x82, u"", t.lateTagging, 0, 7, 160, 60, 8, 0x50020000},
             {IDC_MAX_GAP, 0x85, u"", u"", 0, 70, 158, 63, 60, 0x50210003},
         }},
        {IDD_FOLDER, 0x80080040, 0, 137, 177, u"", 9, t.face,
         {
             {IDC_FOLDER_TREE, 0, u"SysTreeView32", u"", 0, 0, 16, 137, 161, 0x50810017},
             {IDC_STATIC, 0x82, u"", t.chooser, 0, 0, 1, 51, 8, 0x50020000},
             {IDC_FOLDER_SCROLL, 0x84, u"", u"", 0, 128, 16, 9, 161, 0x50000001},
         }},
        {IDD_ABOUT, 0x80C00048, 0x80000000, 156, 129, t.caption, 9, kShellDlg,
         {
             kAboutIcon,
             {IDC_ABOUT_VERSION, 0x82, u"", t.version, 0, 15, 36, 70, 8, 0x50020080},
             {IDC_ABOUT_SUMMARY, 0x82, u"", t.summary, 0, 14, 60, 130, 10, 0x50020000},
             {IDC_STATIC, 0x82, u"", t.author, 0, 14, 46, 123, 10, 0x50020000},
             {IDC_ABOUT_RECEIVER, 0x82, u"", t.receiver, 0, 14, 72, 130, 10, 0x50020000},
             {IDC_ABOUT_LICENSE, 0x82, u"", t.license, 0, 14, 86, 130, 10, 0x50020000},
             {IDC_ABOUT_HOMEPAGE, 0x82, u"", kHomepage, 0, 14, 98, 130, 10, 0x50020000},
         }},
        {IDD_ABOUT_WIDE, 0x80C00048, 0x80000000, 210, 129, t.caption, 9, kShellDlg,
         {
             kAboutIcon,
             {IDC_ABOUT_VERSION, 0x82, u"", t.version, 0, 42, 14, 70, 8, 0x50020080},
             {IDC_STATIC, 0x82, u"", t.author, 0, 41, 24, 123, 10, 0x50020000},
             {IDC_ABOUT_SUMMARY, 0x82, u"", t.summary, 0, 41, 38, 160, 10, 0x50020000},
             {IDC_ABOUT_RECEIVER, 0x82, u"", t.receiver, 0, 41, 50, 160, 10, 0x50020000},
             {IDC_ABOUT_LICENSE, 0x82, u"", t.license, 0, 41, 64, 160, 10, 0x50020000},
             {IDC_ABOUT_HOMEPAGE, 0x82, u"", kHomepage, 0, 41, 76, 160, 10, 0x50020000},
         }},
    };
}

TEST(CompiledResources, DialogTemplatesMatchTheirTablesInEachLanguage)
{
    for (const Set& set : kSets) {
        // Has to be in force before Find, or the ids would lead to the other language's templates.
        ResourceLocale locale(set.locale);
        for (const Dialog& dialog : DialogsOf(set.language)) {
            SCOPED_TRACE(testing::Message() << set.locale << " dialog " << dialog.id);
            Data d = Find(MAKEINTRESOURCEW(dialog.id), RT_DIALOG);
            TemplateHeader h;
            // Fatal on failure, since the item count and the offset of the first item come from
            // this header.
            ASSERT_TRUE(ReadTemplateHeader(d.bytes, d.size, &h));
            EXPECT_EQ(h.style, dialog.style);
            EXPECT_EQ(h.exStyle, dialog.exStyle);
            EXPECT_EQ(h.x, 0);
            EXPECT_EQ(h.y, 0);
            EXPECT_EQ(h.cx, dialog.cx);
            EXPECT_EQ(h.cy, dialog.cy);
            EXPECT_FALSE(h.menu.isOrdinal);
            EXPECT_EQ(h.menu.length, 0u);
            EXPECT_FALSE(h.windowClass.isOrdinal);
            EXPECT_EQ(h.windowClass.length, 0u);
            EXPECT_EQ(Text(h.title), dialog.caption);
            EXPECT_TRUE(h.hasFont);
            EXPECT_EQ(h.pointSize, dialog.pointSize);
            EXPECT_EQ(Text(h.face), dialog.face);
            // Fatal too: the loop below reads one item per row, so the counts have to agree first.
            ASSERT_EQ(h.cdit, dialog.controls.size());

            // ReadTemplateItem moves this on to the next item with each call, so the items can
            // only be read in order.
            std::size_t offset = h.itemsOffset;
            int statics = 0;
            for (const Control& c : dialog.controls) {
                SCOPED_TRACE(testing::Message() << "control " << c.id << " at " << c.x << "," << c.y);
                TemplateItem item;
                ASSERT_TRUE(ReadTemplateItem(d.bytes, d.size, &offset, &item));
                EXPECT_EQ(item.id, c.id);
                EXPECT_EQ(item.style, c.style);
                EXPECT_EQ(item.exStyle, 0u);
                EXPECT_EQ(item.x, c.x);
                EXPECT_EQ(item.y, c.y);
                EXPECT_EQ(item.cx, c.cx);
                EXPECT_EQ(item.cy, c.cy);
                if (c.classOrdinal) {
                    EXPECT_TRUE(item.windowClass.isOrdinal);
                    EXPECT_EQ(item.windowClass.ordinal, c.classOrdinal);
                } else {
                    // The resource compiler stores class names upper-cased; classes compare without case.
                    EXPECT_FALSE(item.windowClass.isOrdinal);
                    // Both sides are folded, so the table can keep the usual spelling
                    // SysTreeView32.
                    EXPECT_EQ(Upper(Text(item.windowClass)), Upper(c.className));
                }
                if (c.titleOrdinal) {
                    EXPECT_TRUE(item.title.isOrdinal);
                    EXPECT_EQ(item.title.ordinal, c.titleOrdinal);
                } else {
                    EXPECT_FALSE(item.title.isOrdinal);
                    EXPECT_EQ(Text(item.title), c.text);
                }
                // None of the controls carries extra data for its creation.
                EXPECT_EQ(item.creationData, nullptr);
                statics += item.id == IDC_STATIC;
            }
            EXPECT_LE(offset, d.size);
            // Fewer than 4 bytes may remain: with a size of 400, an offset of 398 passes and 396
            // does not.
            EXPECT_GT(offset + 4, d.size);  // nothing after the last item but padding
            if (dialog.id == IDD_ABOUT || dialog.id == IDD_ABOUT_WIDE) {
                // Only the author line has the shared id; the other About texts each have an id of
                // their own.
                EXPECT_EQ(statics, 1);
            }
        }
    }
}

}  // namespace
