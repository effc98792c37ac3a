// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on a desktop (a 1280x800 screen) is a desktop program's window: framed, with a
// menu bar above a top band (Start/Stop, the status, Settings) and the photos as a table that the
// user's resize follows; its place is kept for the next start; dialogs are framed over it; the
// About box covers it with one caption and turns with it. On a screen no larger than the
// handheld's, or with --fullscreen, it fills the screen as before.
#include "platform/user_extensions.h"
#include "tests/app/app_test_support.h"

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
