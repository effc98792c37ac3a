// SPDX-License-Identifier: GPL-3.0-or-later
// Modal dialogs built from templates, full-screen dialogs following the screen, batched moves.
#include "tests/platform_user/user_test_support.h"
#include "ui/resource_ids.h"

using namespace usertesting;

namespace {

// One control of a template, placed in dialog units. A classOrdinal or titleOrdinal other than 0
// takes the place of the matching string.
struct Item {
    DWORD style;
    short x, y, cx, cy;
    WORD id;
    WORD classOrdinal;  // 0: the class is given by name
    std::u16string className;
    std::u16string title;
    // Last and defaulted, so the tables below can leave it out for controls with a text title.
    WORD titleOrdinal = 0;
};

// Builds the byte stream of a template in memory, least significant byte first whatever the host's
// own order is.
class Bytes {
public:
    // 0x1234 is stored as 0x34, 0x12.
    void Word(WORD w)
    {
        bytes.push_back(static_cast<BYTE>(w));
        bytes.push_back(static_cast<BYTE>(w >> 8));
    }
    // The low word goes first, so 0x12345678 becomes 78 56 34 12.
    void Dword(DWORD d)
    {
        Word(static_cast<WORD>(d));
        Word(static_cast<WORD>(d >> 16));
    }
    // The terminating zero is written even for an empty string, which therefore takes exactly one
    // word.
    void Text(const std::u16string& s)
    {
        for (char16_t c : s)
            Word(c);
        Word(0);
    }
    // Pads to a multiple of 4 counted from the start of the buffer: a size of 30 gets two zero
    // bytes, a size of 32 none. The template must therefore begin at offset 0.
    void Align()
    {
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
    }
    std::vector<BYTE> bytes;
};

// A standard template: header, title, 9-point font, then the items, each aligned to 4 bytes.
std::vector<BYTE> Template(DWORD style, DWORD exStyle, short cx, short cy, const std::u16string& title,
                           const std::vector<Item>& items)
{
    Bytes b;
    // The flag is forced on because the font size and face are written below in every case.
    // Without it a reader would take those words for the start of the first item.
    b.Dword(style | DS_SETFONT);
    b.Dword(exStyle);
    // The reader relies on this count to know how many items follow, so it must match the loop
    // below.
    b.Word(static_cast<WORD>(items.size()));
    for (short v : {short{0}, short{0}, cx, cy})
        b.Word(static_cast<WORD>(v));
    b.Word(0);  // menu
    b.Word(0);  // class
    b.Text(title);
    b.Word(9);
    b.Text(u"MS Shell Dlg");
    for (const Item& it : items) {
        // Strings leave an item ending on any even offset, so the padding goes before each item
        // and the last one gets none after it.
        b.Align();
        // Child and visible are added here, so the tables list only the styles that tell controls
        // apart.
        b.Dword(it.style | WS_CHILD | WS_VISIBLE);
        b.Dword(0);
        for (short v : {it.x, it.y, it.cx, it.cy})
            b.Word(static_cast<WORD>(v));
        b.Word(it.id);
        // The word 0xFFFF announces that an ordinal follows in place of a string. The title below
        // uses the same scheme.
        if (it.classOrdinal != 0) {
            b.Word(0xFFFF);
            b.Word(it.classOrdinal);
        } else {
            b.Text(it.className);
        }
        if (it.titleOrdinal != 0) {
            b.Word(0xFFFF);
            b.Word(it.titleOrdinal);
        } else {
            b.Text(it.title);
        }
        // The size of the creation data: none follows.
        b.Word(0);
    }
    return b.bytes;
}

// A view, not a copy: the vector must stay alive and unchanged until the dialog call that uses the
// pointer has returned.
LPCDLGTEMPLATEW AsTemplate(const std::vector<BYTE>& bytes)
{
    return reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data());
}

// The dialog procedure of each test: answers through a function the test sets.
std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> Answer;
// Everything the dialog procedure has received since SetUp cleared it, in order of arrival.
std::vector<UINT> Messages;

// Records the message before answering it, so a message sent from within an answer lands after the
// one that caused it. Without an Answer the result is FALSE, which leaves the message to the
// default handling.
INT_PTR TestDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    Messages.push_back(message);
    return Answer ? Answer(dialog, message, wParam, lParam) : FALSE;
}

// Answers and dialog hooks capture a test's locals by reference, so both are dropped in TearDown
// before another test can run them. A changed screen size is put back there as well.
class Dialogs : public testing::Test {
protected:
    void SetUp() override
    {
        Messages.clear();
        Answer = nullptr;
        owner = rec.Create(WS_VISIBLE, nullptr, RECT{0, 0, 240, 300}, u"Owner");
    }
    void TearDown() override
    {
        usertest::SetDialogHook({});
        usertest::ResetScreenSize();
        Answer = nullptr;
    }

    Recorder rec;
    HWND owner = nullptr;
};

TEST_F(Dialogs, ControlsStandWhereTheTemplateSaysAndTheOwnerWaitsDisabled)
{
    // The first control has no tab stop, so the initial focus is expected on the second, 1002. The
    // fourth gives its class by name and the last its title by ordinal, so both forms of each
    // field are read back.
    const std::vector<Item> items = {
        {SS_LEFT | WS_GROUP, 7, 6, 31, 8, 65535, 0x82, {}, u"COM Port"},
        {WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 7, 48, 107, 14, 1002, 0x81, {}, u""},
        {WS_TABSTOP, 119, 48, 12, 14, 1008, 0x80, {}, u"..."},
        {WS_BORDER | WS_TABSTOP | TVS_HASBUTTONS, 0, 70, 137, 60, 1012, 0, u"SysTreeView32", u""},
        {SS_ICON, 12, 132, 20, 20, 201, 0x82, {}, {}, 101},
    };
    const auto bytes = Template(WS_POPUP, 0, 147, 174, u"", items);
    LPARAM initParam = 0;
    HWND initFocus = nullptr;
    int commands1008 = 0;
    Answer = [&](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            initParam = lParam;
            initFocus = reinterpret_cast<HWND>(wParam);
            // TRUE accepts the focus proposed in wParam, which is why initFocus and GetFocus are
            // both expected to name the edit control.
            return TRUE;
        }
        // Counts only commands from 1008, so the cancel command sent later does not disturb the
        // number.
        if (message == WM_COMMAND && LOWORD(wParam) == 1008)
            ++commands1008;
        return FALSE;
    };
    // Shows that the hook ran at all; otherwise the checks inside it would be skipped without a
    // failure.
    bool checked = false;
    usertest::SetDialogHook([&](HWND dialog) {
        checked = true;
        EXPECT_FALSE(IsWindowEnabled(owner));
        RECT frame{};
        GetWindowRect(dialog, &frame);
        for (const Item& it : items) {
            const HWND control = GetDlgItem(dialog, it.id);
            ASSERT_NE(control, nullptr) << it.id;
            // Starts in dialog units and is turned into pixels in place by MapDialogRect. The
            // control's position is then taken relative to the dialog's window, which as a bare
            // popup has no caption or border to allow for.
            RECT expected{it.x, it.y, it.x + it.cx, it.y + it.cy};
            ASSERT_TRUE(MapDialogRect(dialog, &expected));
            RECT actual{};
            GetWindowRect(control, &actual);
            EXPECT_EQ(actual.left - frame.left, expected.left) << it.id;
            EXPECT_EQ(actual.top - frame.top, expected.top) << it.id;
            EXPECT_EQ(actual.right - actual.left, expected.right - expected.left) << it.id;
            EXPECT_EQ(actual.bottom - actual.top, expected.bottom - expected.top) << it.id;
        }
        const HWND edit = GetDlgItem(dialog, 1002);
        EXPECT_EQ(initFocus, edit) << "the first control with a tab stop";
        EXPECT_EQ(GetFocus(), edit);
        EXPECT_EQ(usertest::ControlText(GetDlgItem(dialog, 65535)), u"COM Port");
        EXPECT_NE(SendDlgItemMessageW(dialog, 201, STM_GETIMAGE, IMAGE_ICON, 0), 0) << "icon 101 from the resources";
        EXPECT_EQ(GetDlgItem(dialog, 999), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
        SetDlgItemTextW(dialog, 1002, u"/photos");
        WCHAR text[20];
        // Seven characters: the terminating zero is not part of the returned length.
        EXPECT_EQ(GetDlgItemTextW(dialog, 1002, text, 20), 7u);
        EXPECT_TRUE(usertest::ClickDlgButton(dialog, 1008));
        EXPECT_EQ(commands1008, 1);

        // A close the procedure does not handle becomes the cancel command, and the dialog stays.
        SendMessageW(dialog, WM_CLOSE, 0, 0);
        // The first of the two commands is the click on 1008 above, the second is the cancel made
        // from the close.
        EXPECT_TRUE(usertest::PumpUntil(
            [] { return std::count(Messages.begin(), Messages.end(), static_cast<UINT>(WM_COMMAND)) == 2; }, 2000));
        EXPECT_TRUE(IsWindow(dialog));
        EndDialog(dialog, 42);
    });
    // Returns only after EndDialog, with the value given there, so the locals captured by the hook
    // and the answer are alive throughout.
    const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), AsTemplate(bytes), owner,
                                                   TestDialogProc, 77);
    EXPECT_TRUE(checked);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(initParam, 77);
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(Dialogs, EveryTemplateOfTheProgramBuilds)
{
    // A dialog resource and the ids that must be found among its controls.
    struct Case {
        WORD id;
        std::vector<int> controls;
    };
    const std::vector<Case> cases = {
        {102, {65535, 1002, 1003, 1004, 1005, 1008, 1009}},
        {103, {1012, 65535, 1015}},
        {105, {201, 202, 65535, 1016, 1017}},
        {106, {201, 202, 65535, 1016, 1017}},
    };
    for (const Case& c : cases) {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        HRSRC resource = FindResourceW(instance, MAKEINTRESOURCEW(c.id), RT_DIALOG);
        ASSERT_NE(resource, nullptr) << c.id;
        auto tmpl = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(instance, resource)));
        int found = 0;
        // Set anew for each template because the hook refers to this round's c and found. Answer
        // stays empty here, so the hook alone ends the dialog, and the result 5 proves that it
        // ran.
        usertest::SetDialogHook([&](HWND dialog) {
            for (int id : c.controls)
                found += GetDlgItem(dialog, id) != nullptr ? 1 : 0;
            EndDialog(dialog, 5);
        });
        EXPECT_EQ(DialogBoxIndirectParamW(instance, tmpl, owner, TestDialogProc, 0), 5) << c.id;
        EXPECT_EQ(found, static_cast<int>(c.controls.size())) << c.id;
    }
}

TEST_F(Dialogs, FullScreenDialogFollowsTheScreenWithWmSize)
{
    usertest::SetScreenSize(240, 320);
    // The template asks for a small dialog of 156 by 129 units, so a window of 240 by 320 pixels
    // can only come from the full-screen request.
    const auto bytes = Template(WS_POPUP | WS_CAPTION, WS_EX_CAPTIONOKBTN, 156, 129, u"About",
                                {{SS_LEFT, 15, 36, 70, 8, 202, 0x82, {}, u"Korvalo"}});
    std::vector<std::pair<int, int>> sizes;
    Answer = [&](HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
        switch (message) {
        case WM_INITDIALOG: {
            // Asked for during initialisation, so the resulting WM_SIZE is already in sizes when
            // the hook starts.
            SHINITDLGINFO info{SHIDIM_FLAGS, dialog,
                               SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN | SHIDIF_EMPTYMENU};
            EXPECT_TRUE(SHInitDialog(&info));
            return TRUE;
        }
        case WM_SIZE:
            sizes.emplace_back(LOWORD(lParam), HIWORD(lParam));
            return FALSE;
        // The caption's OK button arrives as IDOK. Ending with 1 here is what the last check of
        // the test sees, since the hook never calls EndDialog itself.
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK)
                EndDialog(dialog, 1);
            return TRUE;
        default:
            return FALSE;
        }
    };
    const auto screenRect = [](HWND dialog) {
        RECT r{};
        GetWindowRect(dialog, &r);
        return std::vector<LONG>{r.left, r.top, r.right, r.bottom};
    };
    usertest::SetDialogHook([&](HWND dialog) {
        ASSERT_EQ(sizes.size(), 1u) << "the sizing at initialisation is a change";
        EXPECT_EQ(screenRect(dialog), (std::vector<LONG>{0, 0, 240, 320}));
        RECT client{};
        GetClientRect(dialog, &client);
        // The height is compared with the client area and not with 320, because the caption takes
        // part of the window.
        EXPECT_EQ(sizes.back(), std::make_pair(240, static_cast<int>(client.bottom)));

        // No messages are pumped between the change and the checks, so the dialog must have been
        // resized by the time this call returns.
        usertest::SetScreenSize(320, 240);
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);
        ASSERT_EQ(sizes.size(), 2u);
        EXPECT_EQ(sizes.back().first, 320);
        EXPECT_EQ(screenRect(dialog), (std::vector<LONG>{0, 0, 320, 240}));
        // Only the height changes this time, from 240 to 320, and that must still bring exactly
        // one more WM_SIZE.
        usertest::SetScreenSize(320, 320);
        EXPECT_EQ(sizes.size(), 3u);

        EXPECT_TRUE(usertest::HasCaptionOk(dialog));
        EXPECT_TRUE(usertest::PressCaptionOk(dialog));
    });
    EXPECT_EQ(DialogBoxIndirectParamW(GetModuleHandleW(nullptr), AsTemplate(bytes), owner, TestDialogProc, 0), 1);
}

// Tab and Shift+Tab go round the tab stops in template order, past a control without one and a
// disabled one; Enter is OK and Escape is Cancel: the dialog's soft keys where it has them, else IDOK
// and the close that becomes IDCANCEL.
TEST_F(Dialogs, TabEnterAndEscapeAreTheDialogManagers)
{
    const std::vector<Item> items = {
        {WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 7, 6, 100, 14, 1001, 0x81, {}, u""},
        {SS_LEFT, 7, 24, 60, 8, 1002, 0x82, {}, u"no tab stop"},
        {WS_TABSTOP | WS_DISABLED, 7, 36, 60, 14, 1003, 0x80, {}, u"disabled"},
        {WS_TABSTOP, 7, 54, 60, 14, 1004, 0x80, {}, u"Browse"},
        {WS_BORDER | WS_TABSTOP | CBS_DROPDOWNLIST, 7, 72, 100, 40, 1005, 0x85, {}, u""},
    };
    const auto bytes = Template(WS_POPUP, 0, 147, 174, u"", items);
    // The same template and key presses run twice; the soft keys may change only which commands
    // Enter and Escape produce.
    for (const bool softKeys : {false, true}) {
        SCOPED_TRACE(softKeys ? "with soft keys" : "without soft keys");
        std::vector<WORD> commands;
        Answer = [&](HWND dialog, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
            if (message == WM_INITDIALOG && softKeys) {
                SHMENUBARINFO bar{};
                bar.cbSize = sizeof bar;
                bar.hwndParent = dialog;
                bar.dwFlags = SHCMBF_HMENU;
                bar.nToolBarId = IDR_DIALOG_MENU;
                bar.hInstRes = GetModuleHandleW(nullptr);
                EXPECT_TRUE(SHCreateMenuBar(&bar));
            }
            if (message == WM_COMMAND)
                commands.push_back(LOWORD(wParam));
            // Commands are answered with FALSE and do not end the dialog, so it is still open for
            // Escape after Enter.
            return message == WM_INITDIALOG ? TRUE : FALSE;
        };
        usertest::SetDialogHook([&](HWND dialog) {
            const auto press = [&](int key, bool shift) {
                ASSERT_TRUE(usertest::PressKey(dialog, key, false, shift));
                // The condition never holds, so this handles messages for the full 50 ms and lets
                // the effects of the key arrive before the next check.
                usertest::PumpUntil([] { return false; }, 50);
            };
            ASSERT_EQ(GetFocus(), GetDlgItem(dialog, 1001));
            // From 1001 forward the focus visits 1004 and 1005 and wraps to 1001; backwards it
            // wraps to 1005 and returns by 1004. 1002 and 1003 must never appear.
            const std::vector<std::pair<bool, int>> steps = {
                {false, 1004}, {false, 1005}, {false, 1001}, {true, 1005}, {true, 1004}, {true, 1001}};
            for (const auto& [shift, expected] : steps) {
                press(VK_TAB, shift);
                EXPECT_EQ(GetFocus(), GetDlgItem(dialog, expected)) << (shift ? "Shift+Tab" : "Tab");
            }
            // The focus is back on the edit control 1001, so Enter cannot be taken as a press of
            // the Browse button.
            press(VK_RETURN, false);
            press(VK_ESCAPE, false);
            EndDialog(dialog, 1);
        });
        EXPECT_EQ(DialogBoxIndirectParamW(GetModuleHandleW(nullptr), AsTemplate(bytes), owner, TestDialogProc, 0), 1);
        const std::vector<WORD> expected =
            softKeys ? std::vector<WORD>{IDM_DLG_OK, IDM_DLG_CANCEL} : std::vector<WORD>{IDOK, IDCANCEL};
        // Compares the whole list, so a command caused by moving the focus would fail the test
        // too.
        EXPECT_EQ(commands, expected);
    }
}

TEST_F(Dialogs, DeferredMovesLandTogetherAtTheEnd)
{
    const HWND a = Control(u"button", 0, owner, 1, RECT{0, 0, 10, 10});
    const HWND b = Control(u"static", 0, owner, 2, RECT{0, 20, 10, 30});
    const auto leftTop = [](HWND hwnd) {
        RECT r{};
        GetWindowRect(hwnd, &r);
        return std::make_pair(r.left, r.top);
    };
    HDWP batch = BeginDeferWindowPos(2);
    ASSERT_NE(batch, nullptr);
    // Only notes the move and hands back the batch; the window itself must stay put until the
    // batch ends.
    EXPECT_EQ(DeferWindowPos(batch, a, nullptr, 40, 50, 20, 20, SWP_NOZORDER), batch);
    // A value that names no window is refused with null, yet the moves gathered before and after
    // it must survive.
    EXPECT_EQ(DeferWindowPos(batch, reinterpret_cast<HWND>(std::uintptr_t{0x7770}), nullptr, 1, 1, 1, 1, SWP_NOZORDER),
              nullptr);
    EXPECT_EQ(DeferWindowPos(batch, b, nullptr, 60, 70, 20, 20, SWP_NOZORDER), batch) << "the batch stays usable";
    EXPECT_EQ(leftTop(a), std::make_pair(LONG{0}, LONG{0}));
    EXPECT_TRUE(EndDeferWindowPos(batch));
    EXPECT_EQ(leftTop(a), std::make_pair(LONG{40}, LONG{50}));
    EXPECT_EQ(leftTop(b), std::make_pair(LONG{60}, LONG{70}));
    EXPECT_FALSE(EndDeferWindowPos(batch)) << "a batch ends once";
    // An empty batch is valid and ends successfully.
    EXPECT_TRUE(EndDeferWindowPos(BeginDeferWindowPos(0)));

    // Batches share the kernel's handle values: another object's handle is not a batch and stays open.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    // Both calls get a live handle of the wrong kind. They must refuse it without closing it,
    // which the wait, release and close below confirm.
    EXPECT_FALSE(EndDeferWindowPos(reinterpret_cast<HDWP>(mutex)));
    EXPECT_FALSE(DestroyAcceleratorTable(reinterpret_cast<HACCEL>(mutex)));
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(CloseHandle(mutex));
}

}  // namespace
