// SPDX-License-Identifier: GPL-3.0-or-later
// Windows, messages and controls on a real (offscreen) window system.
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/platform_user/user_test_support.h"

using namespace usertesting;

namespace {

// Checks window creation and destruction, posted messages and painting, and the standard controls
// against a running window system. A test starts with a Recorder, which registers the window class
// and logs messages, then acts through Win32 calls or through usertest helpers that play the user.
// Several tests clear rec.seen right before the action, so that the counts cover that action
// alone. Controls are placed under a Recorder window because they report to their parent by
// WM_COMMAND or WM_NOTIFY.
constexpr UINT TestMessage = WM_APP + 7;

TEST(Windows, CreateRunsWmCreateInsideTheCallAndShowsTheWindowAfterIt)
{
    Recorder rec;
    int param = 0;
    // Starts as true so that the later check fails if WM_CREATE was not seen.
    bool visibleDuringCreate = true;
    CREATESTRUCTW created{};
    rec.answer = [&](HWND hwnd, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message == WM_CREATE) {
            // Copied whole because the structure is valid just while WM_CREATE is being handled.
            created = *reinterpret_cast<CREATESTRUCTW*>(lParam);
            visibleDuringCreate = IsWindowVisible(hwnd) != FALSE;
            EXPECT_TRUE(IsWindow(hwnd));
        }
        return std::nullopt;
    };
    // Class names compare without case.
    const HWND hwnd = CreateWindowExW(0, u"recorderWINDOW", u"Title", WS_VISIBLE, 5, 6, 120, 90, nullptr, nullptr,
                                      nullptr, &param);
    ASSERT_NE(hwnd, nullptr);
    ASSERT_EQ(rec.Count(WM_CREATE), 1);
    EXPECT_EQ(rec.seen.front().message, WM_CREATE);
    EXPECT_EQ(created.lpCreateParams, &param);
    EXPECT_EQ(created.x, 5);
    // cy is a height and not an edge: the window spans 6 to 96 vertically.
    EXPECT_EQ(created.cy, 90);
    EXPECT_FALSE(visibleDuringCreate);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(TextOf(hwnd), u"Title");
    // Made without rec.Create, so the Recorder does not know this window and the test has to
    // destroy it.
    DestroyWindow(hwnd);
}

TEST(Windows, CreationFailsCleanly)
{
    Recorder rec;
    // Answering WM_CREATE with -1 refuses the window, and CreateWindowExW then returns null.
    rec.answer = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_CREATE)
            return -1;
        return std::nullopt;
    };
    EXPECT_EQ(rec.Create(), nullptr);
    EXPECT_EQ(rec.Count(WM_DESTROY), 1) << "a refused window is destroyed";

    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    // The error is read straight after the failing call, before another call can replace it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
    // The class exists here; what is wrong is WS_CHILD without a parent.
    EXPECT_EQ(CreateWindowExW(0, u"button", u"", WS_CHILD, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);

    // Differs from the name the Recorder registered by case alone, so it must count as the same
    // class.
    WNDCLASSW again{};
    again.lpfnWndProc = DefWindowProcW;
    again.lpszClassName = u"RECORDERWINDOW";
    EXPECT_EQ(RegisterClassW(&again), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
}

TEST(Windows, CloseDestroysTheWindowAndItsChildrenAfterIt)
{
    Recorder rec;
    const HWND parent = rec.Create();
    // The child uses the recording class too, so both WM_DESTROY messages are logged and their
    // order can be compared.
    const HWND child = rec.Create(WS_CHILD | WS_VISIBLE, parent, RECT{0, 0, 50, 50});
    ASSERT_NE(child, nullptr);
    rec.seen.clear();

    // No answer hook is set, so WM_CLOSE reaches DefWindowProcW, which destroys the window.
    EXPECT_EQ(SendMessageW(parent, WM_CLOSE, 0, 0), 0);
    const auto destroys = rec.Of(WM_DESTROY);
    ASSERT_EQ(destroys.size(), 2u);
    EXPECT_EQ(destroys[0].hwnd, parent);
    EXPECT_EQ(destroys[1].hwnd, child);
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));

    // A message still queued for the window goes nowhere.
    PostMessageW(parent, TestMessage, 0, 0);
    MSG msg;
    // The message can still be retrieved. The dead handle matters at dispatch, which gives 0
    // without running the window procedure.
    ASSERT_TRUE(PeekMessageW(&msg, parent, 0, 0, PM_REMOVE));
    EXPECT_EQ(DispatchMessageW(&msg), 0);
    EXPECT_EQ(rec.Count(TestMessage), 0);
}

TEST(Windows, DefaultRectangleFitsTheScreen)
{
    Recorder rec;
    // A 1920 by 1080 screen has room for the full 960 by 640. At 800 by 700 the limit is 80 less
    // each way, 720 by 620, and both values are below 960 and 640.
    struct Case {
        int screenW, screenH;
        RECT expected;
    };
    // The handheld's screen is the whole screen; a desktop's window has room for a table, and on a
    // smaller desktop it stays within the screen less its frame.
    for (const Case& c : {Case{240, 320, {0, 0, 240, 320}}, Case{1920, 1080, {0, 0, 960, 640}},
                          Case{800, 700, {0, 0, 720, 620}}}) {
        // Has to come before the window is made, since the default rectangle is worked out at
        // creation.
        usertest::SetScreenSize(c.screenW, c.screenH);
        const HWND hwnd = CreateWindowExW(0, u"RecorderWindow", u"", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                          CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        RECT r{};
        GetWindowRect(hwnd, &r);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.right, c.expected.right) << c.screenW;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.screenH;
        DestroyWindow(hwnd);
    }
    // The screen size is shared state that would carry over into later tests. The loop uses EXPECT
    // and not ASSERT, so this line is reached even after a mismatch.
    usertest::ResetScreenSize();
}

TEST(Messages, PostFromAnotherThreadWakesGetMessageAndQuitEndsIt)
{
    Recorder rec;
    const HWND hwnd = rec.Create();
    std::thread poster([hwnd] {
        // The delay gives GetMessageW time to start waiting, so that the post has to wake it and
        // is not simply found in the queue.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        PostMessageW(hwnd, TestMessage, 11, 22);
    });
    MSG msg{};
    // The range of one message skips whatever creating the window left in the queue.
    EXPECT_EQ(GetMessageW(&msg, nullptr, TestMessage, TestMessage), TRUE);
    poster.join();
    EXPECT_EQ(msg.hwnd, hwnd);
    EXPECT_EQ(msg.message, TestMessage);
    EXPECT_EQ(msg.wParam, 11u);
    EXPECT_EQ(msg.lParam, 22);
    DispatchMessageW(&msg);
    EXPECT_EQ(rec.Count(TestMessage), 1);

    PostQuitMessage(7);
    MSG quit{};
    // GetMessageW gives 0 for WM_QUIT, which ends the loop with quit still holding it. Comparing
    // with > 0 also stops on -1, the error result.
    while (GetMessageW(&quit, nullptr, 0, 0) > 0)
        DispatchMessageW(&quit);
    EXPECT_EQ(quit.message, WM_QUIT);
    // The exit code given to PostQuitMessage travels in wParam.
    EXPECT_EQ(quit.wParam, 7u);
}

TEST(Messages, InvalidatedWindowGetsWmPaintFromTheLoop)
{
    Recorder rec;
    const HWND hwnd = rec.Create();
    // The paint from showing the window has to be over first; its update region covers the whole
    // window and would hide the band checked below.
    ASSERT_TRUE(usertest::PumpUntil([&] { return rec.Count(WM_PAINT) > 0; }, 2000));
    const RECT band{0, 25, 200, 45};
    InvalidateRect(hwnd, &band, FALSE);
    RECT pending{};
    EXPECT_TRUE(GetUpdateRect(hwnd, &pending, FALSE));
    EXPECT_EQ(pending.top, 25);
    EXPECT_EQ(pending.bottom, 45);
    // Taken after the invalidation and before pumping, so a higher count can only come from the
    // paint for the band.
    const int before = rec.Count(WM_PAINT);
    ASSERT_TRUE(usertest::PumpUntil([&] { return rec.Count(WM_PAINT) > before; }, 2000));
    EXPECT_FALSE(GetUpdateRect(hwnd, &pending, FALSE)) << "DefWindowProcW's paint validates";
}

TEST(Controls, ButtonClickReachesTheParentAndTheCaptionFollowsSetText)
{
    Recorder rec;
    const HWND parent = rec.Create();
    // The class name is in capitals here and in small letters elsewhere, and both must find the
    // same control.
    const HWND button = Control(u"BUTTON", 0, parent, 123, RECT{80, 5, 140, 20}, u"Start");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(usertest::ControlText(button), u"Start");
    SendMessageW(button, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"Stop"));
    EXPECT_EQ(usertest::ControlText(button), u"Stop");

    rec.seen.clear();
    ASSERT_TRUE(usertest::ClickButton(button));
    const auto commands = rec.Of(WM_COMMAND);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].hwnd, parent);
    // The id is in the low word and the notification in the high word. BN_CLICKED is 0, so the
    // value is simply 123.
    EXPECT_EQ(commands[0].wParam, MAKEWPARAM(123, BN_CLICKED));
    EXPECT_EQ(commands[0].lParam, reinterpret_cast<LPARAM>(button));

    EnableWindow(button, FALSE);
    EXPECT_FALSE(usertest::ClickButton(button));
    // Sent directly to get past the helper, which has already refused. The count stays at 1
    // because the earlier click is still in rec.seen.
    SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_EQ(rec.Count(WM_COMMAND), 1) << "a disabled button sends nothing";
}

TEST(Controls, ListBoxKeepsItsLinesInOrderAndNoSelListCannotBeSelected)
{
    Recorder rec;
    const HWND parent = rec.Create();
    const HWND list = Control(u"listbox", WS_BORDER | WS_VSCROLL | WS_HSCROLL | LBS_NOSEL, parent, 0,
                              RECT{0, 50, 200, 150});
    for (LPCWSTR line : {u"gps info written to B.JPG", u"photo A.JPG taken, but no gps fix available", u"last"})
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 3);
    WCHAR line[100];
    // The result is the length without the terminator: the line has 43 units, and the buffer of
    // 100 has room for both.
    EXPECT_EQ(SendMessageW(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(line)), 43);
    EXPECT_EQ(std::u16string(line), u"photo A.JPG taken, but no gps fix available");
    // With three lines the last index is 2, so 3 is the first one out of range.
    EXPECT_EQ(SendMessageW(list, LB_GETTEXT, 3, reinterpret_cast<LPARAM>(line)), LB_ERR);
    EXPECT_EQ(usertest::ListLines(list),
              (std::vector<std::u16string>{u"gps info written to B.JPG", u"photo A.JPG taken, but no gps fix available",
                                           u"last"}));

    EXPECT_EQ(SendMessageW(list, LB_SETCURSEL, 1, 0), LB_ERR);
    // The return value is ignored on purpose: what counts is that the two queries below still find
    // no selection.
    usertest::ChooseEntry(list, 2);
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(usertest::Selection(list), -1);

    // A second list is needed because the first has LBS_NOSEL and lacks LBS_NOTIFY, without which
    // a list box does not report selection changes.
    const HWND notifying = Control(u"listbox", LBS_NOTIFY, parent, 9, RECT{0, 0, 100, 40});
    SendMessageW(notifying, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"a"));
    SendMessageW(notifying, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"b"));
    rec.seen.clear();
    ASSERT_TRUE(usertest::ChooseEntry(notifying, 1));
    EXPECT_EQ(SendMessageW(notifying, LB_GETCURSEL, 0, 0), 1);
    ASSERT_EQ(rec.Count(WM_COMMAND), 1);
    // LBN_SELCHANGE is 1, so the expected value is 65536 + 9 = 65545.
    EXPECT_EQ(rec.Of(WM_COMMAND)[0].wParam, MAKEWPARAM(9, LBN_SELCHANGE));
}

TEST(Controls, EditGivesBackAtMostTheUnitsAsked)
{
    Recorder rec;
    const HWND parent = rec.Create();
    const HWND edit = Control(u"edit", WS_BORDER | ES_AUTOHSCROLL, parent, 1002, RECT{10, 10, 150, 30}, u"abcdef");
    // cch counts the terminator and copied does not: asking for 4 gives "abc" and 3, asking for 1
    // gives just the terminator and 0, and 7 is the smallest size that holds "abcdef" whole.
    struct Case {
        WPARAM cch;
        LRESULT copied;
        std::u16string text;
    };
    for (const Case& c : {Case{1, 0, u""}, Case{4, 3, u"abc"}, Case{7, 6, u"abcdef"}, Case{260, 6, u"abcdef"}}) {
        WCHAR buffer[300];
        // The filler makes a write beyond the requested size visible. The largest size, 260, still
        // leaves index 260 inside the 300 units.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(SendMessageW(edit, WM_GETTEXT, c.cch, reinterpret_cast<LPARAM>(buffer)), c.copied) << c.cch;
        EXPECT_EQ(std::u16string(buffer), c.text) << c.cch;
        EXPECT_EQ(buffer[c.cch], u'#') << "nothing written past the units asked";
    }
    WCHAR untouched[2] = {u'#', 0};
    // With a size of 0 there is no room even for a terminator, so the first unit must keep its
    // filler.
    EXPECT_EQ(SendMessageW(edit, WM_GETTEXT, 0, reinterpret_cast<LPARAM>(untouched)), 0);
    EXPECT_EQ(untouched[0], u'#');

    rec.seen.clear();
    ASSERT_TRUE(usertest::TypeText(edit, u"/home/photos"));
    // The typed text replaces "abcdef" and is not added to it.
    EXPECT_EQ(TextOf(edit), u"/home/photos");
    // The number of EN_CHANGE messages for one typed string is left open, so at least one is asked
    // for and the last is examined.
    ASSERT_GE(rec.Count(WM_COMMAND), 1);
    EXPECT_EQ(rec.Of(WM_COMMAND).back().wParam, MAKEWPARAM(1002, EN_CHANGE));
}

TEST(Controls, ComboBoxListsEntriesAndReportsTheUsersChoice)
{
    Recorder rec;
    const HWND parent = rec.Create();
    const HWND combo = Control(u"combobox", CBS_DROPDOWNLIST | WS_VSCROLL, parent, 1005, RECT{10, 10, 150, 110});
    for (LPCWSTR speed : {u"2400", u"4800", u"9600"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(speed));
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    // Index 5 is out of range for three entries. The call must fail and leave the box without a
    // selection, as the next line confirms.
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 5, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    // On success the result is the new index, which is also 1 here, so it must not be read as a
    // plain true.
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(usertest::ControlText(combo), u"4800");

    rec.seen.clear();
    ASSERT_TRUE(usertest::ChooseEntry(combo, 2));
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 2);
    ASSERT_EQ(rec.Count(WM_COMMAND), 1);
    EXPECT_EQ(rec.Of(WM_COMMAND)[0].wParam, MAKEWPARAM(1005, CBN_SELCHANGE));
    // Room for ten units; the entry needs four and a terminator.
    WCHAR entry[10];
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(entry)), 4);
    EXPECT_EQ(std::u16string(entry), u"9600");
    EXPECT_EQ(TextOf(combo), u"9600");
}

// Adds text as the last child of parent and returns the new item's handle. cChildren is 1 although
// no child exists yet: the item then counts as expandable, and its children can be added when the
// user first opens it.
HTREEITEM Insert(HWND tree, HTREEITEM parent, LPCWSTR text)
{
    TVINSERTSTRUCTW is{};
    is.hParent = parent;
    is.hInsertAfter = TVI_LAST;
    is.item.mask = TVIF_TEXT | TVIF_CHILDREN;
    // The structure also serves for reading text back, hence the non-const pointer. An insertion
    // just reads the text, so a literal is fine.
    is.item.pszText = const_cast<LPWSTR>(text);
    is.item.cchTextMax = lstrlenW(text);
    is.item.cChildren = 1;
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&is)));
}

TEST(Controls, TreeAsksItsParentBeforeEveryExpansionByTheUser)
{
    Recorder rec;
    const HWND parent = rec.Create();
    const HWND tree = Control(WC_TREEVIEWW, WS_BORDER | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT, parent, 1012,
                              RECT{0, 16, 180, 140});
    // Gets one entry per expanding notification. Collapsing sends the same code with a different
    // action, so it is counted as well.
    std::vector<UINT> statesSeen;
    bool refuse = false;
    rec.answer = [&](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        if (message != WM_NOTIFY)
            return std::nullopt;
        const auto* nm = reinterpret_cast<const NMTREEVIEWW*>(lParam);
        if (nm->hdr.code != static_cast<UINT>(TVN_ITEMEXPANDINGW))
            return 0;
        // Recorded before the refusal below, so a refused request leaves an entry too.
        statesSeen.push_back(nm->itemNew.state);
        EXPECT_EQ(nm->hdr.hwndFrom, tree);
        // TRUE vetoes the change, while 0 lets it go ahead.
        if (refuse)
            return TRUE;
        // TVIS_EXPANDEDONCE is still clear at the first expansion, and that is when the children
        // are added. Without this test the second expansion would add them again and the root
        // would end up with four.
        if (nm->action == TVE_EXPAND && (nm->itemNew.state & TVIS_EXPANDEDONCE) == 0) {
            Insert(tree, nm->itemNew.hItem, u"home");
            Insert(tree, nm->itemNew.hItem, u".hidden");
        }
        return 0;
    };
    const HTREEITEM root = Insert(tree, TVI_ROOT, u"/");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(usertest::TreeChildren(tree, TVI_ROOT), std::vector<std::u16string>{u"/"});

    ASSERT_TRUE(usertest::ExpandTreeItem(tree, root));
    ASSERT_TRUE(usertest::CollapseTreeItem(tree, root));
    ASSERT_TRUE(usertest::ExpandTreeItem(tree, root));
    // Expand, collapse, expand gives three. The state sent is the one before the change, so the
    // first lacks TVIS_EXPANDEDONCE and the other two have it.
    ASSERT_EQ(statesSeen.size(), 3u);
    EXPECT_EQ(statesSeen[0] & TVIS_EXPANDEDONCE, 0u);
    EXPECT_NE(statesSeen[1] & TVIS_EXPANDEDONCE, 0u);
    EXPECT_NE(statesSeen[2] & TVIS_EXPANDEDONCE, 0u);
    EXPECT_EQ(usertest::TreeChildren(tree, root), (std::vector<std::u16string>{u"home", u".hidden"}));

    // Wraps TVM_GETNEXTITEM, where code picks the direction. A null result means there is no such
    // item, as for the root's parent or the last sibling's successor.
    const auto next = [&](UINT code, HTREEITEM item) {
        return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
    };
    const HTREEITEM home = next(TVGN_CHILD, root);
    const HTREEITEM hidden = next(TVGN_NEXT, home);
    EXPECT_EQ(next(TVGN_PARENT, hidden), root);
    EXPECT_EQ(next(TVGN_PARENT, root), nullptr);
    EXPECT_EQ(next(TVGN_NEXT, hidden), nullptr);

    WCHAR text[4];
    TVITEMW item{};
    item.mask = TVIF_TEXT;
    item.hItem = hidden;
    item.pszText = text;
    // The size includes the terminator, so ".hidden" is cut to the three units ".hi".
    item.cchTextMax = 4;
    ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    EXPECT_EQ(std::u16string(text), u".hi");

    // Nothing has been selected so far. TVGN_CARET asks for the selected item and needs no
    // starting item.
    EXPECT_EQ(next(TVGN_CARET, nullptr), nullptr);
    ASSERT_TRUE(usertest::ClickTreeItem(tree, home));
    EXPECT_EQ(next(TVGN_CARET, nullptr), home);

    refuse = true;
    // The helper still reports success here. Whether the item opened has to be read from its state
    // below.
    ASSERT_TRUE(usertest::ExpandTreeItem(tree, home));
    item.mask = TVIF_STATE;
    item.hItem = home;
    // item is used again from the text query, so mask and hItem are replaced and stateMask names
    // the bit wanted.
    item.stateMask = TVIS_EXPANDED;
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(item.state & TVIS_EXPANDED, 0u) << "a refused expansion leaves the item collapsed";
}

}  // namespace
