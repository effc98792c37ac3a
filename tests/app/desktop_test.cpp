// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on a desktop (a 1280x800 screen) is a desktop program's window: framed, with a
// menu bar above a top band (Start/Stop, the status, Settings) and the photos as a table that the
// user's resize follows; its place is kept for the next start; dialogs are framed over it; the
// About box covers it with one caption and turns with it. On a screen no larger than the
// handheld's, or with --fullscreen, it fills the screen as before.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/user_extensions.h"
#include "tests/app/app_test_support.h"
#include "ui/resource_ids.h"
#include "ui/result_list.h"

namespace {

using namespace apptest;

RECT WindowRect(HWND hwnd)
{
    RECT r{};
    GetWindowRect(hwnd, &r);
    return r;
}

RECT MenuBarRect(HWND hwnd)
{
    RECT r{};
    const HWND bar = usertest::MenuBarOf(hwnd);
    if (bar != nullptr)
        GetWindowRect(bar, &r);
    return r;
}

// The main window's whole area: its frame and the soft-key bar below it.
RECT Area(HWND window)
{
    const RECT frame = WindowRect(window);
    const RECT bar = MenuBarRect(window);
    return RECT{frame.left, frame.top, frame.right, frame.bottom + (bar.bottom - bar.top)};
}

class OnADesktop : public MainWindowTest {
protected:
    void SetUp() override
    {
        screenWidth = 1280;
        screenHeight = 800;
        MainWindowTest::SetUp();
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        platform::SetWholeScreen(FALSE);
        usertest::ResetScreenSize();
    }
};

TEST_F(OnADesktop, TheMainWindowIsAFramedDesktopWindowWithItsMenusOnTop)
{
    EXPECT_TRUE(usertest::HasWindowManagerFrame(window));
    const RECT frame = WindowRect(window);
    const RECT bar = MenuBarRect(window);
    EXPECT_GT(frame.right - frame.left, 480) << "wider than the handheld: room for the table";
    EXPECT_LT(bar.bottom, frame.top + (frame.bottom - frame.top) / 2) << "the menu bar is above, not soft keys below";
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), frame.right - frame.left);
    WCHAR title[20];
    GetWindowTextW(window, title, 20);
    EXPECT_EQ(std::u16string(title), u"Korvalo");
}

TEST_F(OnADesktop, ResizedTheTableFillsTheWindowBelowTheBand)
{
    ASSERT_TRUE(usertest::ResizeAsUser(window, 1000, 600));
    RECT client;
    GetClientRect(window, &client);
    const RECT origin = WindowRect(window);
    const RECT table = WindowRect(ResultList);
    const RECT start = WindowRect(StartStopButton());
    const RECT settings = WindowRect(GetDlgItem(window, IDC_SETTINGS_BUTTON));
    EXPECT_LT(start.bottom, table.top) << "Start/Stop in the band above the table";
    EXPECT_LT(start.right, settings.left) << "Settings at the band's other end";
    EXPECT_GT(settings.right, origin.left + client.right - 20);
    EXPECT_GT(table.right - table.left, client.right - 20) << "the table takes the window's width";
    EXPECT_GT(table.bottom - table.top, client.bottom - 120) << "and its height, less the band and the totals";
}

// Where the user left the window is where the next start puts it, maximised or not.
TEST_F(OnADesktop, ThePlaceIsKeptForTheNextStart)
{
    MoveWindow(window, 100, 80, 900, 560, TRUE);
    DestroyWindow(window);
    EndLoop();
    UnregisterClassW(u"KORVALO_MULTI", GetModuleHandleW(nullptr));
    ASSERT_TRUE(CreateMainWindow(GetModuleHandleW(nullptr), SW_SHOW));
    window = MainWindowHandle;
    const RECT again = WindowRect(window);
    EXPECT_EQ(again.left, 100);
    EXPECT_EQ(again.top, 80);
    EXPECT_EQ(again.right - again.left, 900);
    EXPECT_EQ(again.bottom - again.top, 560);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    ASSERT_TRUE(GetWindowPlacement(window, &placement));
    EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWNORMAL));
}

TEST_F(OnADesktop, TheSettingsDialogIsFramedWithItsTitleOverTheMainWindow)
{
    RECT dialogRect{};
    HWND owner = nullptr;
    bool framed = false;
    std::u16string title;
    usertest::SetDialogHook([&](HWND dialog) {
        dialogRect = WindowRect(dialog);
        owner = GetParent(dialog);
        framed = usertest::HasWindowManagerFrame(dialog);
        WCHAR text[40];
        GetWindowTextW(dialog, text, 40);
        title = text;
        usertest::ChooseMenuCommand(dialog, IDM_DLG_CANCEL);
    });
    ASSERT_TRUE(usertest::ChooseMenuCommand(window, IDM_SETTINGS));
    EXPECT_EQ(owner, window);
    EXPECT_TRUE(framed);
    EXPECT_EQ(title, u"Settings");
    const RECT area = Area(window);
    EXPECT_NEAR((dialogRect.left + dialogRect.right) / 2, (area.left + area.right) / 2, 1);
    EXPECT_NEAR((dialogRect.top + dialogRect.bottom) / 2, (area.top + area.bottom) / 2, 1);
}

TEST_F(OnADesktop, TheAboutBoxCoversTheMainWindowWithOneCaptionAndTurnsWithIt)
{
    std::vector<RECT> covered;
    std::vector<RECT> versionAt;
    std::vector<RECT> areas;
    bool framed = true;
    usertest::SetDialogHook([&](HWND about) {
        framed = usertest::HasWindowManagerFrame(about);
        EXPECT_TRUE(usertest::HasCaptionOk(about));
        for (const auto& [width, height] : {std::pair{480, 600}, std::pair{700, 400}, std::pair{400, 560}}) {
            ASSERT_TRUE(usertest::ResizeAsUser(window, width, height));
            covered.push_back(WindowRect(about));
            versionAt.push_back(WindowRect(GetDlgItem(about, IDC_ABOUT_VERSION)));
            areas.push_back(Area(window));
        }
        usertest::PressCaptionOk(about);
    });
    ASSERT_TRUE(usertest::ChooseMenuCommand(window, IDM_ABOUT));
    EXPECT_FALSE(framed) << "the About box has its own caption only";
    ASSERT_EQ(covered.size(), 3u);
    for (std::size_t i = 0; i < covered.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(covered[i].left, areas[i].left);
        EXPECT_EQ(covered[i].top, areas[i].top);
        EXPECT_EQ(covered[i].right, areas[i].right);
        EXPECT_EQ(covered[i].bottom, areas[i].bottom);
    }
    // Tall, wide, tall: the version line moves to the wide layout's place and back.
    const auto offset = [&](std::size_t i) {
        return std::pair{versionAt[i].left - covered[i].left, versionAt[i].top - covered[i].top};
    };
    EXPECT_NE(offset(0), offset(1));
    EXPECT_EQ(offset(0), offset(2));
}

// Photo i's line, tagged with a copy of its own: "/tagged/IMG_00042.JPG".
void AddTaggedPhoto(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%05d.JPG", i);
    const std::u16string photo = Wide(name);
    const std::u16string copy = u"/tagged/" + photo;
    const std::u16string line = u"gps info written to " + photo;
    GpsFix fix{};
    fix.latitudeRef = 'N';
    std::snprintf(fix.latitude, sizeof fix.latitude, "4807.038");
    fix.longitudeRef = 'E';
    std::snprintf(fix.longitude, sizeof fix.longitude, "01131.000");
    AddResult(ResultLine{Outcome::Tagged, line.c_str(), photo.c_str(), copy.c_str(), &fix});
}

std::u16string CopyOfRow(int row)
{
    RowTarget target{};
    return TargetOfRow(row, &target) ? std::u16string(target.copy) : u"(no photo)";
}

int SelectedRow()
{
    return static_cast<int>(SendMessageW(ResultList, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// Past kKeptLines the oldest row goes; the selected row, which the context menu acts on, stays the
// photo it was, the totals count every photo, and the output has every line.
TEST_F(OnADesktop, TheTableKeepsItsNewestRowsAndEachRowItsPhoto)
{
    std::vector<std::u16string> printed;
    static std::vector<std::u16string>* output = &printed;
    ResultLineAdded = [](LPCWSTR line) { output->push_back(line); };
    constexpr int kMore = 3;
    for (int i = 0; i < kKeptLines + kMore; ++i)
        AddTaggedPhoto(i);
    EXPECT_EQ(SendMessageW(ResultList, LVM_GETITEMCOUNT, 0, 0), kKeptLines);
    EXPECT_EQ(CopyOfRow(0), u"/tagged/IMG_00003.JPG");
    EXPECT_EQ(CopyOfRow(kKeptLines - 1), u"/tagged/IMG_10002.JPG");
    EXPECT_EQ(CopyOfRow(kKeptLines), u"(no photo)");
    RowTarget target{};
    ASSERT_TRUE(TargetOfRow(0, &target));
    EXPECT_TRUE(target.hasPosition);
    EXPECT_EQ(target.latitude, 48117300);

    ASSERT_TRUE(usertest::ChooseEntry(ResultList, 5));
    ASSERT_EQ(SelectedRow(), 5);
    AddTaggedPhoto(kKeptLines + kMore);
    EXPECT_EQ(SelectedRow(), 4) << "the selection moves up with its row";
    EXPECT_EQ(CopyOfRow(SelectedRow()), u"/tagged/IMG_00008.JPG");
    ASSERT_TRUE(usertest::ChooseEntry(ResultList, 0));
    AddTaggedPhoto(kKeptLines + kMore + 1);
    EXPECT_EQ(SelectedRow(), -1) << "the selected row went: nothing is selected, no other photo";

    EXPECT_EQ(usertest::ControlText(GetDlgItem(window, IDC_RESULT_TOTALS)).rfind(u"10005 tagged, ", 0), 0u)
        << Narrow(usertest::ControlText(GetDlgItem(window, IDC_RESULT_TOTALS)));
    ASSERT_EQ(printed.size(), static_cast<std::size_t>(kKeptLines + kMore + 2));
    EXPECT_EQ(printed.front(), u"gps info written to IMG_00000.JPG");
    ResultLineAdded = nullptr;
}

// The handheld's list keeps the newest lines too, the newest in view.
TEST_F(MainWindowTest, TheListKeepsItsNewestLines)
{
    for (int i = 0; i < kKeptLines + 2; ++i)
        AddTaggedPhoto(i);
    const std::vector<std::u16string> lines = usertest::ListLines(ResultList);
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kKeptLines));
    EXPECT_EQ(lines.front(), u"gps info written to IMG_00002.JPG");
    EXPECT_EQ(lines.back(), u"gps info written to IMG_10001.JPG");
    const LRESULT top = SendMessageW(ResultList, LB_GETTOPINDEX, 0, 0);
    RECT list;
    GetClientRect(ResultList, &list);
    // The last line is at most one view's height of lines below the top one.
    EXPECT_LE(kKeptLines - 1 - top, (list.bottom - list.top) / 8);
}

// The handheld's behaviour: on a screen no larger than its own, and with --fullscreen on any.
TEST(OnAHandheldScreen, TheMainWindowFillsTheScreenWithoutAWindowManagerFrame)
{
    struct Case {
        const char* name;
        int width;
        int height;
        BOOL whole;
    };
    for (const Case& c : {Case{"480x640 panel", 480, 640, FALSE}, Case{"800x480 panel", 800, 480, FALSE},
                          Case{"--fullscreen on 1280x800", 1280, 800, TRUE}}) {
        SCOPED_TRACE(c.name);
        TestFolders folders;
        StoreSettings("/dev/null", folders.Source(), folders.Destination());
        usertest::SetScreenSize(c.width, c.height);
        platform::SetWholeScreen(c.whole);
        ASSERT_TRUE(CreateMainWindow(GetModuleHandleW(nullptr), SW_SHOW));
        const HWND window = MainWindowHandle;
        EXPECT_FALSE(usertest::HasWindowManagerFrame(window));
        const RECT area = Area(window);
        EXPECT_EQ(area.left, 0);
        EXPECT_EQ(area.top, 0);
        EXPECT_EQ(area.right, c.width);
        EXPECT_EQ(area.bottom, c.height);
        EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), c.width);
        EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), c.height);
        DestroyWindow(window);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            ;
        UnregisterClassW(u"KORVALO_MULTI", GetModuleHandleW(nullptr));
        platform::SetWholeScreen(FALSE);
    }
    usertest::ResetScreenSize();
}

}  // namespace
