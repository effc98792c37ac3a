// SPDX-License-Identifier: GPL-3.0-or-later
// Settings kept when the program ends by a signal from another process, or dies after the settings
// dialog's OK; a save that fails at the end is said on standard error with a non-zero exit code.
// The program runs in a child process (the real binary, or the program's own code after a fork),
// so this process never starts a window system of its own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "report/log.h"
#include "platform/resource.h"
#include "platform/testing.h"
#include "settings/app_config.h"
#include "tests/support/temp_folder.h"
#include "ui/main_window.h"
#include "ui/resource_ids.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool WaitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 1000; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The exit code, or 128 + the signal that ended it.
int WaitExit(pid_t pid)
{
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A folder tree of one test: settings, the rendezvous folder, a source and a destination.
class ShutdownTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* sub : {"config", "runtime", "source", "destination"})
            folder.MakeFolder(sub);
        fs::permissions(root / "runtime", fs::perms::owner_all);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    fs::path Store() const { return root / "config" / "korvalo" / "registry.reg"; }
    std::string Source() const { return (root / "source").string(); }
    std::string Destination() const { return (root / "destination").string(); }
    // The main window listens for a second copy once it exists.
    bool WindowUp() const
    {
        const fs::path folder = root / "runtime" / "korvalo";
        return fs::exists(folder) && !fs::is_empty(folder);
    }
    void StoreSettings() const
    {
        fs::create_directories(Store().parent_path());
        // CRLF, as an editor elsewhere may leave it: the program's own save writes LF.
        std::ofstream(Store()) << "Windows Registry Editor Version 5.00\r\n\r\n"
                               << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvalo]\r\n"
                               << "\"ComPort\"=\"/dev/korvalo-none\"\r\n\"BaudRate\"=dword:00002580\r\n"
                               << "\"SourceDir\"=\"" << Source() << "\"\r\n\"DestinationDir\"=\"" << Destination()
                               << "\"\r\n";
    }

    // The real program, its standard error into a file.
    pid_t StartProgram() const
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (root / "stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        char* argv[] = {const_cast<char*>(KORVALO_PROGRAM), nullptr};
        pid_t pid = -1;
        if (posix_spawn(&pid, KORVALO_PROGRAM, &actions, nullptr, argv, environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // The program's own code on its first run, its settings dialog left up; a file says it is.
    pid_t StartFirstRunWithTheDialogUp() const
    {
        const pid_t pid = fork();
        if (pid != 0)
            return pid;
        diagnostic::SetLogEnabled(false);
        const std::string marker = (root / "dialog-up").string();
        usertest::SetDialogHook([marker](HWND) { std::ofstream(marker) << "up"; });
        WCHAR noArguments[] = u"";
        _exit(WinMain(GetModuleHandleW(nullptr), nullptr, noArguments, SW_SHOW));
    }

    // The program's own code on its first run, its settings dialog filled in and taken with OK.
    pid_t StartFirstRunWithOk() const
    {
        const pid_t pid = fork();
        if (pid != 0)
            return pid;
        diagnostic::SetLogEnabled(false);
        const std::string sourceText = Source();
        const std::string destinationText = Destination();
        const std::u16string source(sourceText.begin(), sourceText.end());
        const std::u16string destination(destinationText.begin(), destinationText.end());
        usertest::SetDialogHook([&](HWND dialog) {
            usertest::TypeText(GetDlgItem(dialog, IDC_SOURCE_DIR), source.c_str());
            usertest::TypeText(GetDlgItem(dialog, IDC_DEST_DIR), destination.c_str());
            usertest::ChooseEntry(GetDlgItem(dialog, IDC_BAUD_RATE), 2);
            usertest::ChooseMenuCommand(dialog, IDM_DLG_OK);
        });
        WCHAR noArguments[] = u"";
        _exit(WinMain(GetModuleHandleW(nullptr), nullptr, noArguments, SW_SHOW));
    }

    const support::TempFolder folder{"korvalo-shutdown"};
    const fs::path root = folder.Path();
};

TEST_F(ShutdownTest, EachSignalEndsTheProgramWithItsSettingsWrittenAndExitCodeZero)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        StoreSettings();
        const pid_t program = StartProgram();
        ASSERT_GT(program, 0);
        ASSERT_TRUE(WaitFor([&] { return WindowUp(); })) << ReadText(root / "stderr");
        // Gone from the disk, so that only the save at the end can bring it back.
        fs::remove(Store());
        ASSERT_EQ(kill(program, signal), 0);
        EXPECT_EQ(WaitExit(program), 0) << ReadText(root / "stderr");
        const std::string written = ReadText(Store());
        EXPECT_EQ(written.find('\r'), std::string::npos) << "the settings were not written at the end";
        EXPECT_NE(written.find("\"SourceDir\"=\"" + Source() + "\"\n"), std::string::npos) << written;
        EXPECT_NE(written.find("\"BaudRate\"=dword:00002580\n"), std::string::npos) << written;
    }
}

// OK writes at once: a program killed outright afterwards keeps them, one ended by SIGTERM too.
TEST_F(ShutdownTest, SettingsDialogOkWritesTheFileAtOnce)
{
    for (int signal : {SIGKILL, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        fs::remove_all(root / "config" / "korvalo");
        const pid_t program = StartFirstRunWithOk();
        ASSERT_GT(program, 0);
        const std::string line = "\"SourceDir\"=\"" + Source() + "\"\n";
        ASSERT_TRUE(WaitFor([&] { return ReadText(Store()).find(line) != std::string::npos; }));
        ASSERT_TRUE(WaitFor([&] { return WindowUp(); }));
        ASSERT_EQ(kill(program, signal), 0);
        EXPECT_EQ(WaitExit(program), signal == SIGKILL ? 128 + SIGKILL : 0);
        const std::string written = ReadText(Store());
        EXPECT_NE(written.find(line), std::string::npos) << written;
        EXPECT_NE(written.find("\"DestinationDir\"=\"" + Destination() + "\"\n"), std::string::npos) << written;
        EXPECT_NE(written.find("\"BaudRate\"=dword:00002580\n"), std::string::npos) << written;
    }
}

// A `systemctl stop` while the first run's dialog waits for the user ends the program all the same.
TEST_F(ShutdownTest, SignalWhileTheFirstRunDialogIsUpEndsTheProgram)
{
    const pid_t program = StartFirstRunWithTheDialogUp();
    ASSERT_GT(program, 0);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(root / "dialog-up"); }));
    ASSERT_EQ(kill(program, SIGTERM), 0);
    EXPECT_EQ(WaitExit(program), 0);
    EXPECT_NE(ReadText(Store()).find("\"BaudRate\"=dword:000012c0\n"), std::string::npos);
}

// The settings folder turned into a file while the program runs: no user, root included, can save.
TEST_F(ShutdownTest, FailedSaveAtTheEndIsSaidAndGivesANonZeroExitCode)
{
    StoreSettings();
    const pid_t program = StartProgram();
    ASSERT_GT(program, 0);
    ASSERT_TRUE(WaitFor([&] { return WindowUp(); }));
    fs::remove_all(Store().parent_path());
    std::ofstream(Store().parent_path()) << "not a folder";
    ASSERT_EQ(kill(program, SIGTERM), 0);
    EXPECT_EQ(WaitExit(program), 1);
    const std::string said = ReadText(root / "stderr");
    EXPECT_NE(said.find("korvalo: settings not saved to " + Store().string() + ": not a folder\n"), std::string::npos)
        << said;
}

} // namespace
