// The main window on a desktop (a 1280x800 screen) plays the handheld's screen: an ordinary framed
// window of the handheld's shape that the user resizes, the list following; dialogs over it; the
// About box covering it with one caption and turning with it. On a screen no larger than the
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
        usertest::SetScreenSize(1280, 800);
        MainWindowTest::SetUp();
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        platform::SetWholeScreen(FALSE);
        usertest::ResetScreenSize();
    }
};

TEST_F(OnADesktop, TheMainWindowIsAFramedHandheldShapedWindowThatPlaysTheScreen)
{
    EXPECT_TRUE(usertest::HasWindowManagerFrame(window));
    const RECT area = Area(window);
    EXPECT_EQ(area.right - area.left, 480);
    EXPECT_EQ(area.bottom - area.top, 640);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 480);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 640);
}

TEST_F(OnADesktop, ResizedTheListFollowsAndTheScreenIsTheNewSize)
{
    const RECT buttonBefore = WindowRect(StartStopButton());
    const RECT bar = MenuBarRect(window);
    const int barHeight = bar.bottom - bar.top;
    ASSERT_TRUE(usertest::ResizeAsUser(window, 800, 500));
    const RECT frame = WindowRect(window);
    EXPECT_EQ(frame.right - frame.left, 800);
    EXPECT_EQ(frame.bottom - frame.top, 500 - barHeight);
    const RECT list = WindowRect(ResultList);
    EXPECT_EQ(list.left - frame.left, 0);
    EXPECT_EQ(list.top - frame.top, 50);
    EXPECT_EQ(list.right - list.left, 800);
    EXPECT_EQ(list.bottom - list.top, 500 - barHeight - 100);
    const RECT buttonAfter = WindowRect(StartStopButton());
    EXPECT_EQ(buttonAfter.left - frame.left, buttonBefore.left - (frame.left + 0)) << "the button stays";
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 500);
}

TEST_F(OnADesktop, TheSettingsDialogOpensCentredOverTheMainWindow)
{
    RECT dialogRect{};
    HWND owner = nullptr;
    usertest::SetDialogHook([&](HWND dialog) {
        dialogRect = WindowRect(dialog);
        owner = GetParent(dialog);
        EXPECT_FALSE(usertest::HasWindowManagerFrame(dialog));
        usertest::ChooseMenuCommand(dialog, IDM_DLG_CANCEL);
    });
    ASSERT_TRUE(usertest::ChooseMenuCommand(window, IDM_SETTINGS));
    EXPECT_EQ(owner, window);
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
