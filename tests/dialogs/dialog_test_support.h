// SPDX-License-Identifier: GPL-3.0-or-later
// What the dialog tests share: a real temporary folder tree, a captured log, the program's own
// templates run modally with a hook acting on them, and control positions in client pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/resource.h"
#include "platform/resource_extensions.h"
#include "platform/user.h"
#include "platform/testing.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "settings/app_config.h"

namespace dialogtest {

namespace fs = std::filesystem;

using support::Narrow;
using support::Wide;

using support::LogCapture;
using support::TempFolder;

// Each test starts from the settings record's defaults with a settings store of its own, on the
// handheld's screen, whose dialogs these are (a desktop's "..." opens the desktop's own chooser).
class DialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        usertest::SetScreenSize(480, 640);
        setenv("XDG_CONFIG_HOME", home_.Path().c_str(), 1);
        EXPECT_TRUE(Config.SetComPort(u""));
        Config.SetBaudRate(4800);
        EXPECT_TRUE(Config.SetSourceDir(u""));
        EXPECT_TRUE(Config.SetDestinationDir(u""));
        Config.SetPhotoFiles(PhotoFiles::JpegAndRaw);
        Config.SetSidecarKeepsExtension(true);
        EXPECT_TRUE(Config.SetMaxGapSeconds(60));
    }
    void TearDown() override
    {
        usertest::SetDialogHook({});
        usertest::SetMessageBoxHook({});
        unsetenv("KORVALO_SERIAL_PORTS");
        usertest::ResetScreenSize();
    }

private:
    TempFolder home_;
};

inline const DLGTEMPLATE* ProgramTemplate(int id)
{
    const DLGTEMPLATE* found = platform::LoadDialogTemplate(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id));
    EXPECT_NE(found, nullptr) << id;
    return found;
}

// Runs a template modally; whileUp acts on it once it is up. A dialog opened from whileUp runs
// nested, and its hook goes to nestedUp. A dialog that is still up once its hook returns gets the
// command `leave` posted, so a case that stopped half-way cannot hang the test, while a dialog that
// already ended never sees it.
inline INT_PTR RunTemplate(HINSTANCE instance, const DLGTEMPLATE* dialogTemplate, DLGPROC proc, int leave,
                           const std::function<void(HWND)>& whileUp, const std::function<void(HWND)>& nestedUp = {})
{
    HWND outer = nullptr;
    usertest::SetDialogHook([&](HWND dialog) {
        if (!outer) {
            outer = dialog;
            whileUp(dialog);
        } else if (nestedUp) {
            nestedUp(dialog);
        }
        PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(leave), 0);
    });
    INT_PTR result = DialogBoxIndirectParamW(instance, dialogTemplate, nullptr, proc, 0);
    usertest::SetDialogHook({});
    return result;
}

// The same with one of the program's own templates.
inline INT_PTR RunDialog(int id, DLGPROC proc, int leave, const std::function<void(HWND)>& whileUp,
                         const std::function<void(HWND)>& nestedUp = {})
{
    return RunTemplate(GetModuleHandleW(nullptr), ProgramTemplate(id), proc, leave, whileUp, nestedUp);
}

// A control's rectangle in its dialog's client pixels. The client origin on the screen is found by
// moving the control to 0, 0 for a moment; the control is put back afterwards.
inline RECT ClientRectOf(HWND control)
{
    RECT screen{};
    GetWindowRect(control, &screen);
    MoveWindow(control, 0, 0, 1, 1, FALSE);
    RECT origin{};
    GetWindowRect(control, &origin);
    MoveWindow(control, screen.left - origin.left, screen.top - origin.top, screen.right - screen.left,
               screen.bottom - screen.top, FALSE);
    return RECT{screen.left - origin.left, screen.top - origin.top, screen.right - origin.left,
                screen.bottom - origin.top};
}

inline std::string Describe(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// The rectangle r of a control lies inside the client area and overlaps none of the placed ones;
// it joins them.
inline void ExpectInsideAndApart(const RECT& r, const RECT& client, std::vector<RECT>* placed)
{
    EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom)
        << Describe(r) << " in " << Describe(client);
    for (const RECT& other : *placed)
        EXPECT_FALSE(r.left < other.right && other.left < r.right && r.top < other.bottom && other.top < r.bottom)
            << Describe(r) << " overlaps " << Describe(other);
    placed->push_back(r);
}

}  // namespace dialogtest
