// SPDX-License-Identifier: GPL-3.0-or-later
// The folders at Start and while capturing: a folder not set opens the settings dialog, a source
// that cannot be watched is refused with its reason, and a folder that goes while capturing is said
// once.
#include <filesystem>
#include <utility>

#include <unistd.h>

#include "platform/testing.h"
#include "tests/app/app_test_support.h"

using namespace apptest;

namespace {

class CaptureFolders : public MainWindowTest {
protected:
    int LinesWith(const std::string& text) const
    {
        int count = 0;
        for (const std::string& line : ResultLines())
            count += line == text ? 1 : 0;
        return count;
    }
};

// An empty folder is not set: Start opens the settings dialog instead of capturing.
TEST_F(CaptureFolders, StartWithAFolderNotSetOpensTheSettingsDialog)
{
    using Setter = bool (AppConfig::*)(LPCWSTR);
    for (const auto& [set, kept] : {std::pair<Setter, std::u16string>{&AppConfig::SetSourceDir, Config.GetSourceDir()},
                                    std::pair<Setter, std::u16string>{&AppConfig::SetDestinationDir,
                                                                      Config.GetDestinationDir()}}) {
        EXPECT_TRUE((Config.*set)(u""));
        int dialogs = 0;
        usertest::SetDialogHook([&](HWND dialog) {
            dialogs += GetDlgItem(dialog, IDC_SOURCE_DIR) != nullptr ? 1 : 0;
            usertest::ChooseMenuCommand(dialog, IDM_DLG_CANCEL);
        });
        PressStartStop();
        usertest::SetDialogHook({});
        EXPECT_TRUE((Config.*set)(kept.c_str()));
        EXPECT_EQ(dialogs, 1);
        EXPECT_EQ(Caption(StartStopButton()), "Start");
        EXPECT_FALSE(ReaderRunning);
    }
    PumpFor(100);
    EXPECT_EQ(Count(log.Text(), "thread started\n"), 0);
    EXPECT_TRUE(boxes.empty());
}

// A source folder that changed since it was set: the box names it and the system's own reason
// (never a guess such as an input/output error), and nothing starts.
TEST_F(CaptureFolders, StartWithASourceThatCannotBeWatchedShowsTheErrorAndDoesNotStart)
{
    struct Case {
        const char* what;
        void (*make)(const std::string& source);
        std::u16string reason;
    };
    const Case cases[] = {
        {"removed", [](const std::string&) {}, u"No such file or directory"},
        {"a file", [](const std::string& source) { ASSERT_TRUE(WriteBytes(source, {0})); }, u"Not a directory"},
        {"a link to itself", [](const std::string& source) { ASSERT_EQ(symlink(source.c_str(), source.c_str()), 0); },
         u"Too many levels of symbolic links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        std::filesystem::remove_all(folders.Source());
        c.make(folders.Source());
        PressStartStop();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, u"can't watch source dir: " + c.reason + u"\n" + Wide(folders.Source()));
        EXPECT_EQ(boxes[0].caption, u"ERROR");
        EXPECT_EQ(boxes[0].owner, window);
        EXPECT_EQ(Caption(StartStopButton()), "Start");
        EXPECT_TRUE(IsWindowEnabled(StartStopButton()));
        EXPECT_FALSE(ReaderRunning);
    }
    PumpFor(100);
    EXPECT_EQ(Count(log.Text(), "thread started\n"), 0);
}

// The card with the camera's folder pulled while capturing: one line, and capturing stops.
TEST_F(CaptureFolders, SourceRemovedWhileCapturingIsSaidOnceAndCapturingStops)
{
    StartReceiving();
    std::filesystem::remove_all(folders.Source());
    const std::string line = "source dir " + folders.Source() + " removed, capturing stopped";
    ASSERT_TRUE(PumpUntil([&] { return LinesWith(line) == 1; }));
    EXPECT_FALSE(ReaderRunning);
    ASSERT_TRUE(receiver.Write(FixSentence()));
    EXPECT_TRUE(PumpUntil([&] { return Caption(StartStopButton()) == "Start"; }));
    EXPECT_EQ(ResultLines().size(), 1u);
}

// Each photo still gets its line; that the destination is gone is said once, and again only after
// a photo was written in between.
TEST_F(CaptureFolders, DestinationRemovedWhileCapturingIsSaidOnce)
{
    StartReceiving();
    SendFix();
    std::filesystem::remove_all(folders.Destination());
    const std::vector<std::uint8_t> photo = PhotoBytes();
    for (const char* name : {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"}) {
        const std::size_t before = ResultLines().size();
        ASSERT_TRUE(WriteBytes(Source(name), photo));
        ASSERT_TRUE(PumpUntil([&] { return LinesWith(std::string("fail to write gps info to ") + name + ": destination not writable: No such file or directory") == 1; }));
        PumpFor(50);
        EXPECT_GT(ResultLines().size(), before);
    }
    const std::string gone = "destination dir " + folders.Destination() + " does not exist";
    EXPECT_EQ(LinesWith(gone), 1);

    std::filesystem::create_directory(folders.Destination());
    ASSERT_TRUE(WriteBytes(Source("IMG_0004.JPG"), photo));
    ASSERT_TRUE(PumpUntil([&] { return LinesWith("gps info written to IMG_0004.JPG") == 1; }));
    std::filesystem::remove_all(folders.Destination());
    ASSERT_TRUE(WriteBytes(Source("IMG_0005.JPG"), photo));
    ASSERT_TRUE(PumpUntil([&] { return LinesWith(gone) == 2; }));
}

}  // namespace
