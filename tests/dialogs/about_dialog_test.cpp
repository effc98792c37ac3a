// SPDX-License-Identifier: GPL-3.0-or-later
// The About dialog over the program's own templates: full screen, the caption's OK, and the
// relayout to the portrait or landscape template as the screen turns.
#include <functional>
#include <string>
#include <vector>

#include "ui/resource_ids.h"
#include "ui/about_dialog.h"
#include "platform/resource/dialog_template.h"
#include "tests/dialogs/dialog_test_support.h"
#include "tests/test_locale.h"

using namespace dialogtest;

namespace {

struct Placed {
    WORD id;
    RECT dialogUnits;
};

// The controls of one of the program's templates, read through the template walk.
std::vector<Placed> TemplateControls(int id)
{
    HINSTANCE instance = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(id), RT_DIALOG);
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(instance, found)));
    std::size_t size = SizeofResource(instance, found);
    std::vector<Placed> controls;
    TemplateHeader header;
    EXPECT_TRUE(ReadTemplateHeader(bytes, size, &header));
    std::size_t offset = header.itemsOffset;
    for (WORD i = 0; i < header.cdit; ++i) {
        TemplateItem item;
        EXPECT_TRUE(ReadTemplateItem(bytes, size, &offset, &item));
        controls.push_back({item.id, RECT{item.x, item.y, item.x + item.cx, item.y + item.cy}});
    }
    return controls;
}

class AboutDialogTest : public DialogTest {
protected:
    void TearDown() override
    {
        usertest::ResetScreenSize();
        DialogTest::TearDown();
    }
};

TEST_F(AboutDialogTest, FollowsTheScreenBetweenThePortraitAndTheLandscapeLayout)
{
    struct Turn {
        int width;
        int height;
        int layout;
    };
    const Turn turns[] = {{480, 640, IDD_ABOUT}, {600, 600, IDD_ABOUT_WIDE}, {640, 480, IDD_ABOUT_WIDE},
                          {480, 640, IDD_ABOUT}};
    // Opened wide, so that the first turn is a change the screen reports.
    usertest::SetScreenSize(640, 480);
    bool captionOk = false;
    std::vector<std::string> versionAt;
    INT_PTR result = RunDialog(IDD_ABOUT, AboutDialogProc, IDOK, [&](HWND dialog) {
        captionOk = usertest::HasCaptionOk(dialog);
        for (const Turn& turn : turns) {
            SCOPED_TRACE(std::to_string(turn.width) + "x" + std::to_string(turn.height));
            // Texts and the icon come back from the template at every relayout.
            SetDlgItemTextW(dialog, IDC_ABOUT_VERSION, u"changed");
            auto oldIcon = SendDlgItemMessageW(dialog, IDC_ABOUT_ICON, STM_GETIMAGE, IMAGE_ICON, 0);
            usertest::SetScreenSize(turn.width, turn.height);

            RECT frame{};
            GetWindowRect(dialog, &frame);
            EXPECT_EQ(frame.right - frame.left, turn.width);
            EXPECT_EQ(frame.bottom - frame.top, turn.height);
            EXPECT_EQ(usertest::ControlText(GetDlgItem(dialog, IDC_ABOUT_VERSION)), u"Korvalo " KORVALO_VERSION_U);
            auto newIcon = SendDlgItemMessageW(dialog, IDC_ABOUT_ICON, STM_GETIMAGE, IMAGE_ICON, 0);
            EXPECT_NE(newIcon, 0);
            EXPECT_NE(newIcon, oldIcon);
            for (const Placed& control : TemplateControls(turn.layout)) {
                SCOPED_TRACE(control.id);
                RECT expected = control.dialogUnits;
                ASSERT_TRUE(MapDialogRect(dialog, &expected));
                EXPECT_EQ(Describe(ClientRectOf(GetDlgItem(dialog, control.id))), Describe(expected));
            }
            versionAt.push_back(Describe(ClientRectOf(GetDlgItem(dialog, IDC_ABOUT_VERSION))));
        }
        usertest::PressCaptionOk(dialog);
    });
    EXPECT_TRUE(captionOk);
    EXPECT_EQ(result, IDOK);
    // The version line really moves between the layouts, and turning back restores it.
    ASSERT_EQ(versionAt.size(), 4u);
    EXPECT_NE(versionAt[0], versionAt[2]);
    EXPECT_EQ(versionAt[1], versionAt[2]);
    EXPECT_EQ(versionAt[3], versionAt[0]);
}

// What a user asks About for: the version, the licence and where the project lives, each line
// inside the dialog and clear of the others, in either layout and language.
TEST_F(AboutDialogTest, ShowsVersionLicenceAndHomepage)
{
    struct Case {
        const char* language;
        int width;
        int height;
        std::u16string version;
        std::u16string license;
    };
    const Case cases[] = {
        {"en", 480, 640, u"Korvalo " KORVALO_VERSION_U, u"License: GPL-3.0-or-later"},
        {"en", 640, 480, u"Korvalo " KORVALO_VERSION_U, u"License: GPL-3.0-or-later"},
        {"zh_TW", 480, 640, u"Korvalo " KORVALO_VERSION_U u" 版", u"授權：GPL-3.0-or-later"},
        {"zh_TW", 640, 480, u"Korvalo " KORVALO_VERSION_U u" 版", u"授權：GPL-3.0-or-later"},
    };
    const int lines[] = {IDC_ABOUT_VERSION, IDC_STATIC, IDC_ABOUT_SUMMARY, IDC_ABOUT_RECEIVER, IDC_ABOUT_LICENSE,
                         IDC_ABOUT_HOMEPAGE};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.language << " " << c.width << "x" << c.height);
        ResourceLocale locale(c.language);
        usertest::SetScreenSize(c.width, c.height);
        RunDialog(IDD_ABOUT, AboutDialogProc, IDOK, [&](HWND dialog) {
            EXPECT_EQ(usertest::ControlText(GetDlgItem(dialog, IDC_ABOUT_VERSION)), c.version);
            EXPECT_EQ(usertest::ControlText(GetDlgItem(dialog, IDC_ABOUT_LICENSE)), c.license);
            EXPECT_EQ(usertest::ControlText(GetDlgItem(dialog, IDC_ABOUT_HOMEPAGE)), u"https://korvalo.org/");
            RECT client{};
            GetClientRect(dialog, &client);
            std::vector<RECT> placed;
            for (const int id : lines) {
                SCOPED_TRACE(id);
                HWND line = GetDlgItem(dialog, id);
                ASSERT_NE(line, nullptr);
                EXPECT_TRUE(IsWindowVisible(line));
                ExpectInsideAndApart(ClientRectOf(line), client, &placed);
            }
        });
    }
}

// OK in the caption gives 1, the close message 16; another command leaves the dialog up, so the
// close message posted after it still reaches the dialog.
TEST_F(AboutDialogTest, EndsFromTheCaptionOkOrTheCloseMessage)
{
    struct Case {
        const char* name;
        std::function<void(HWND)> end;
        INT_PTR result;
    };
    const Case cases[] = {
        {"caption OK", [](HWND d) { usertest::PressCaptionOk(d); }, IDOK},
        {"close after another command",
         [](HWND d) {
             usertest::SendCommand(d, IDCANCEL);
             PostMessageW(d, WM_CLOSE, 0, 0);
         },
         WM_CLOSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunDialog(IDD_ABOUT, AboutDialogProc, IDOK, c.end), c.result);
    }
}

}  // namespace
