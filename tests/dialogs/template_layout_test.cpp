// SPDX-License-Identifier: GPL-3.0-or-later
// The relayout over hand-made templates in a resource image of the test's own, applied to a live
// dialog built from a hand-made template.
#include <functional>
#include <string>
#include <vector>

#include "platform/resource_extensions.h"
#include "ui/template_layout.h"
#include "tests/dialogs/dialog_test_support.h"
#include "tests/resources/test_bytes.h"

using namespace dialogtest;

namespace {

// Runs ApplyTemplateLayout against a live dialog and checks where the controls end up, what they
// say and what it returns. Control tables are the single source: Template turns one into dialog
// template bytes, Image packs several such templates into a resource image, and TestInstance loads
// that image once for the tests here. WithLiveDialog opens the dialog from kLive and hands its
// window to the test while it is up. Expected positions come from the same tables, converted by
// Pixels, and are compared with what Where reads from the window.
constexpr WORD kButton = 0x80, kStatic = 0x82, kListBox = 0x83, kComboBox = 0x85;
// 65535 is -1 as a WORD, the id customarily given to statics that no code looks up, so a template
// may hold it more than once.
constexpr WORD kPress = 10, kList = 11, kCombo = 12, kTree = 13, kLabel = 14, kUnnamed = 65535;

struct Control {
    WORD id;
    std::u16string stringClass;  // empty: the ordinal class
    WORD ordinalClass;
    std::u16string title;
    DWORD style;
    RECT rect;  // x, y, x + cx, y + cy in dialog units
};

// Writes the classic DLGTEMPLATE layout field by field; order and widths must match that format
// exactly, because the dialog manager reads the bytes without any field names.
std::vector<BYTE> Template(const std::vector<Control>& controls)
{
    Bytes t;
    // Style, extended style and item count. The count must equal the number of items appended
    // below.
    t.Dword(WS_POPUP | WS_VISIBLE | DS_SETFONT).Dword(0).Word(static_cast<WORD>(controls.size()));
    t.Word(0).Word(0).Word(200).Word(150);
    // No menu, the default dialog class and an empty title. The point size and font name are there
    // only because DS_SETFONT is set; without that style they would be read as the first item.
    t.Word(0).Word(0).Word(0).Word(9).Str(u"MS Shell Dlg");
    for (const Control& c : controls) {
        // Each item has to start on a DWORD boundary, and the strings before it can end on an odd
        // WORD.
        t.Align4().Dword(WS_CHILD | WS_VISIBLE | c.style).Dword(0);
        t.Word(static_cast<WORD>(c.rect.left)).Word(static_cast<WORD>(c.rect.top));
        // The format stores a size, not the far corner: kPress in kLive runs from 4 to 44, so its
        // width is written as 40.
        t.Word(static_cast<WORD>(c.rect.right - c.rect.left)).Word(static_cast<WORD>(c.rect.bottom - c.rect.top));
        t.Word(c.id);
        if (c.stringClass.empty())
            t.Ordinal(c.ordinalClass);
        else
            t.Str(c.stringClass);
        // The closing zero WORD says that the item has no creation data.
        t.Str(c.title).Word(0);
    }
    return t.b;
}

// A .res image of dialog resources named by number.
std::vector<BYTE> Image(const std::vector<std::pair<WORD, std::vector<BYTE>>>& dialogs)
{
    Bytes image;
    // A .res file opens with an empty entry: no data and a 32-byte header, made up of 8 bytes of
    // sizes, 8 of ordinals and 16 of zeros.
    image.Dword(0).Dword(32).Ordinal(0).Ordinal(0).Dword(0).Dword(0).Dword(0).Dword(0);
    for (const auto& [name, bytes] : dialogs) {
        // The entry header gives the data size, its own 32 bytes, the type (5 is RT_DIALOG) and
        // the name.
        image.Dword(static_cast<DWORD>(bytes.size())).Dword(32).Ordinal(5).Ordinal(name);
        image.Dword(0).Word(0x1030).Word(0x0404).Dword(0).Dword(0);
        image.b.insert(image.b.end(), bytes.begin(), bytes.end());
        // The size in the header leaves this padding out, but the next entry must still start on a
        // DWORD boundary.
        image.Align4();
    }
    return image.b;
}

// The live dialog: a button, a list box, a combo box, a tree view and two statics.
const std::vector<Control> kLive = {
    {kPress, u"", kButton, u"Press", 0, {4, 4, 44, 16}},
    {kList, u"", kListBox, u"", LBS_NOTIFY, {4, 20, 64, 60}},
    {kCombo, u"", kComboBox, u"", CBS_DROPDOWNLIST, {70, 20, 130, 80}},
    {kTree, u"SysTreeView32", 0, u"", 0, {4, 64, 64, 104}},
    {kLabel, u"", kStatic, u"Label", 0, {70, 4, 110, 12}},
    {kUnnamed, u"", kStatic, u"Unnamed", 0, {70, 90, 110, 98}},
};

// The same controls elsewhere, with other texts.
const std::vector<Control> kMoved = {
    {kPress, u"", kButton, u"Pressed", 0, {100, 110, 150, 124}},
    {kList, u"", kListBox, u"", LBS_NOTIFY, {110, 20, 190, 60}},
    {kCombo, u"", kComboBox, u"", CBS_DROPDOWNLIST, {10, 30, 90, 90}},
    {kTree, u"SysTreeView32", 0, u"", 0, {120, 64, 190, 104}},
    {kLabel, u"", kStatic, u"Label moved", 0, {8, 120, 68, 128}},
    {kUnnamed, u"", kStatic, u"Unnamed moved", 0, {8, 132, 68, 140}},
};

// kAbsent is never put in the image, so asking for it exercises the lookup that finds nothing.
enum : WORD { kLiveName = 1, kMovedName, kTwoUnnamed, kMissing, kStringClass, kEmpty, kAbsent = 99 };

HINSTANCE TestInstance()
{
    // The kMoved entries are picked by position (0 press, 3 tree, 4 label, 5 unnamed), so
    // reordering that table changes these templates. Being static, the bytes stay valid for as
    // long as the instance is used.
    static const std::vector<BYTE> image = Image({
        {kLiveName, Template(kLive)},
        {kMovedName, Template(kMoved)},
        {kTwoUnnamed, Template({kMoved[5], kMoved[4], {kUnnamed, u"", kStatic, u"Again", 0, {150, 4, 190, 12}}})},
        {kMissing, Template({kMoved[4], {77, u"", kStatic, u"Nowhere", 0, {4, 4, 8, 8}}, kMoved[0]})},
        {kStringClass, Template({{kLabel, u"Static", 0, u"Not applied", 0, {120, 120, 180, 128}}, kMoved[3]})},
        {kEmpty, Template({})},
    });
    static HINSTANCE instance = platform::LoadResourceImage(image.data(), image.size());
    return instance;
}

INT_PTR KeepDefaultFocus(HWND, UINT message, WPARAM, LPARAM)
{
    // TRUE for WM_INITDIALOG lets the system set the initial focus; FALSE leaves other messages to
    // the default handling.
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// Runs the live dialog; whileUp acts on it and the dialog ends afterwards.
void WithLiveDialog(const std::function<void(HWND)>& whileUp)
{
    const std::vector<BYTE> live = Template(kLive);
    // The hook holds whileUp by reference and ends the dialog itself, which lets the modal call
    // below return.
    usertest::SetDialogHook([&](HWND dialog) {
        whileUp(dialog);
        EndDialog(dialog, 0);
    });
    DialogBoxIndirectParamW(TestInstance(), reinterpret_cast<const DLGTEMPLATE*>(live.data()), nullptr,
                            KeepDefaultFocus, 0);
    // Cleared before whileUp goes out of scope, so that a later dialog can't call it.
    usertest::SetDialogHook({});
}

RECT Pixels(HWND dialog, RECT units)
{
    // MapDialogRect converts in place, which is why units is taken by value: the tables keep their
    // dialog units.
    EXPECT_TRUE(MapDialogRect(dialog, &units));
    return units;
}

RECT Where(HWND dialog, WORD id)
{
    return ClientRectOf(GetDlgItem(dialog, id));
}

const Control& In(const std::vector<Control>& controls, WORD id)
{
    for (const Control& c : controls)
        if (c.id == id)
            return c;
    // Static, so the returned reference stays valid after a failed search; the test is marked as
    // failed but carries on.
    static const Control none{};
    ADD_FAILURE() << "no control " << id;
    return none;
}

using TemplateLayoutTest = DialogTest;

TEST_F(TemplateLayoutTest, MovesEveryControlAndReappliesTextsAndSelections)
{
    WithLiveDialog([](HWND dialog) {
        HWND list = GetDlgItem(dialog, kList);
        HWND combo = GetDlgItem(dialog, kCombo);
        for (LPCWSTR line : {u"one", u"two", u"three"}) {
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
        }
        // With selections and without: a relayout keeps each as it was.
        for (int selection : {-1, 2}) {
            SCOPED_TRACE(selection);
            // A selection of -1 clears the list box and the combo box, which gives the case
            // without a selection.
            SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(selection), 0);
            SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selection), 0);
            EXPECT_EQ(ApplyTemplateLayout(TestInstance(), dialog, MAKEINTRESOURCEW(kMovedName)), TRUE);
            for (const Control& c : kMoved)
                EXPECT_EQ(Describe(Where(dialog, c.id)), Describe(Pixels(dialog, c.rect))) << c.id;
            EXPECT_EQ(usertest::ControlText(GetDlgItem(dialog, kPress)), u"Pressed");
            EXPECT_EQ(usertest::ControlText(GetDlgItem(dialog, kLabel)), u"Label moved");
            EXPECT_EQ(usertest::ControlText(GetDlgItem(dialog, kUnnamed)), u"Unnamed moved");
            EXPECT_EQ(usertest::Selection(list), selection);
            EXPECT_EQ(usertest::Selection(combo), selection);

            // Going back to the live layout shows that the relayout works in both directions, and
            // the next selection starts from the original places again.
            EXPECT_EQ(ApplyTemplateLayout(TestInstance(), dialog, MAKEINTRESOURCEW(kLiveName)), TRUE);
            for (const Control& c : kLive)
                EXPECT_EQ(Describe(Where(dialog, c.id)), Describe(Pixels(dialog, c.rect))) << c.id;
            EXPECT_EQ(usertest::ControlText(GetDlgItem(dialog, kLabel)), u"Label");
        }
    });
}

// Each hand-made template from the live layout: its result, the controls it moved to its places
// and the label's text afterwards.
TEST_F(TemplateLayoutTest, ReportsWhatFailedAndStillMovesTheRest)
{
    // movedTo lists only the controls expected to move; the others must stay where kLive puts
    // them.
    struct Case {
        const char* name;
        WORD templateName;
        BOOL result;
        std::vector<std::pair<WORD, RECT>> movedTo;
        std::u16string label;
    };
    // With the unnamed id twice, both items land on the dialog's one such control and the later
    // one wins, hence 150, 4. FALSE doesn't mean that nothing was done: the items that could be
    // matched are still moved. The class given as a string moves its label but leaves the text
    // alone.
    const Case cases[] = {
        {"the unnamed id twice", kTwoUnnamed, FALSE,
         {{kUnnamed, {150, 4, 190, 12}}, {kLabel, In(kMoved, kLabel).rect}}, u"Label moved"},
        {"a control the dialog lacks", kMissing, FALSE,
         {{kLabel, In(kMoved, kLabel).rect}, {kPress, In(kMoved, kPress).rect}}, u"Label moved"},
        {"a class given as a string", kStringClass, TRUE,
         {{kLabel, {120, 120, 180, 128}}, {kTree, In(kMoved, kTree).rect}}, u"Label"},
        {"no items", kEmpty, TRUE, {}, u"Label"},
        {"no such template", kAbsent, FALSE, {}, u"Label"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, so no case starts from the layout another one left.
        WithLiveDialog([&](HWND dialog) {
            EXPECT_EQ(ApplyTemplateLayout(TestInstance(), dialog, MAKEINTRESOURCEW(c.templateName)), c.result);
            for (const Control& live : kLive) {
                // Starts from the live place and is replaced only if movedTo names the id, so a
                // control moved by mistake fails too.
                RECT expected = live.rect;
                for (const auto& [id, rect] : c.movedTo)
                    if (id == live.id)
                        expected = rect;
                EXPECT_EQ(Describe(Where(dialog, live.id)), Describe(Pixels(dialog, expected))) << live.id;
            }
            EXPECT_EQ(usertest::ControlText(GetDlgItem(dialog, kLabel)), c.label);
        });
    }
}

}  // namespace
