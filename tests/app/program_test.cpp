// The korvalo program itself: one copy per user, the second one only bringing the first forward,
// and --start capturing at once on a replayed receiver.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <map>

#include "tests/app/app_test_support.h"

extern char** environ;

using namespace apptest;

namespace {

// A child process with the test's environment and some variables replaced; its standard output
// can be read through a pipe.
class Process {
public:
    Process(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment = {},
            bool readOutput = false)
    {
        std::vector<std::string> variables;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (environment.count(entry.substr(0, entry.find('='))) == 0)
                variables.push_back(entry);
        }
        for (const auto& [name, value] : environment)
            variables.push_back(name + "=" + value);
        std::vector<char*> argv;
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& v : variables)
            envp.push_back(const_cast<char*>(v.c_str()));
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int pipeFds[2] = {-1, -1};
        if (readOutput && pipe(pipeFds) == 0) {
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
            posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
            posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
        }
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pipeFds[1] >= 0) {
            close(pipeFds[1]);
            output_ = fdopen(pipeFds[0], "r");
        }
    }
    ~Process()
    {
        if (Running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ != nullptr)
            std::fclose(output_);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Started() const { return pid_ > 0; }

    bool Running()
    {
        if (pid_ <= 0 || ended_)
            return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_)
            return true;
        ended_ = true;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }

    // The exit code once it has ended, while this process keeps its own windows answering.
    int WaitPumping()
    {
        PumpUntil([this] { return !Running(); });
        return ended_ ? exitCode_ : -1;
    }

    void Terminate()
    {
        if (Running())
            kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        ended_ = true;
    }

    std::string FirstLine()
    {
        char line[256] = "";
        if (output_ == nullptr || std::fgets(line, sizeof line, output_) == nullptr)
            return "";
        line[std::strcspn(line, "\n")] = 0;
        return line;
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int exitCode_ = -1;
    FILE* output_ = nullptr;
};

bool FolderIsEmpty(const std::string& folder)
{
    return std::filesystem::is_empty(folder);
}

// Another program's window, which takes the focus away from the first copy.
LRESULT OtherWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class SecondCopy : public MainWindowTest {};

TEST_F(SecondCopy, EndsWithZeroWithoutTouchingSettingsAndBringsTheFirstForward)
{
    // The first copy's focus is on its button when another window takes over.
    const HWND button = StartStopButton();
    SetFocus(button);
    WNDCLASSW otherClass{};
    otherClass.lpfnWndProc = OtherWindow;
    otherClass.lpszClassName = u"KorvaloTestOther";
    ASSERT_NE(RegisterClassW(&otherClass), 0);
    const HWND other = CreateWindowExW(0, u"KorvaloTestOther", u"other", WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                       nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    SetForegroundWindow(other);
    SetFocus(other);
    ASSERT_EQ(GetFocus(), other);

    const std::string ownConfig = folders.Outside();
    Process second({KORVALO_PROGRAM}, {{"XDG_CONFIG_HOME", ownConfig}});
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.WaitPumping(), 0);
    EXPECT_TRUE(FolderIsEmpty(ownConfig)) << "the second copy opened or wrote settings";
    EXPECT_TRUE(PumpUntil([button] { return GetFocus() == button; })) << "the first copy did not come forward";
    EXPECT_TRUE(IsWindow(window));

    DestroyWindow(other);
    UnregisterClassW(u"KorvaloTestOther", nullptr);
}

TEST(TwoCopies, TheSecondRealCopyEndsWithZeroAndTheFirstKeepsRunning)
{
    TestFolders folders;
    StoreSettings("/dev/korvalo-none", folders.Source(), folders.Destination());
    Process first({KORVALO_PROGRAM});
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(PumpUntil([&] { return !first.Running() || FindWindowW(u"KORVALO_MULTI", u"Korvalo_Multi") != nullptr; }));
    ASSERT_TRUE(first.Running());

    Process second({KORVALO_PROGRAM}, {{"XDG_CONFIG_HOME", folders.Outside()}});
    ASSERT_TRUE(second.Started());
    EXPECT_EQ(second.WaitPumping(), 0);
    EXPECT_TRUE(FolderIsEmpty(folders.Outside()));
    EXPECT_TRUE(first.Running());
    first.Terminate();
}

TEST(ProgramStartOption, StartCapturesAtOnceOnAReplayedReceiver)
{
    TestFolders folders;
    Process replay({KORVALO_NMEA_REPLAY, "--rate", "20"}, {}, true);
    ASSERT_TRUE(replay.Started());
    const std::string port = replay.FirstLine();
    ASSERT_FALSE(port.empty());
    StoreSettings(port, folders.Source(), folders.Destination());

    Process korvalo({KORVALO_PROGRAM, "--start"});
    ASSERT_TRUE(korvalo.Started());
    // Photos keep coming until one is tagged: the first may arrive before the first fix.
    std::vector<double> fix;
    for (int photo = 1; photo <= 40 && fix.empty() && korvalo.Running(); ++photo) {
        const std::string name = "IMG_" + std::to_string(1000 + photo) + ".JPG";
        ASSERT_TRUE(WriteBytes(folders.Outside() + "/" + name, PhotoBytes()));
        std::filesystem::rename(folders.Outside() + "/" + name, folders.Source() + "/" + name);
        for (int wait = 0; wait < 10 && fix.empty(); ++wait) {
            Sleep(50);
            fix = ExifToolFix(folders.Destination() + "/" + name);
        }
    }
    ASSERT_EQ(fix.size(), 3u) << "no photo came out tagged";
    // The replay's built-in walk stays near 47°23.42' N, 8°32.51' E.
    EXPECT_NEAR(fix[0], 47.39, 0.01);
    EXPECT_NEAR(fix[1], 8.54, 0.01);
    EXPECT_TRUE(korvalo.Running());
    korvalo.Terminate();
    replay.Terminate();
}

TEST(ProgramArguments, AnUnknownArgumentIsRefusedWithoutStarting)
{
    TestFolders folders;
    Process korvalo({KORVALO_PROGRAM, "--frobnicate"});
    ASSERT_TRUE(korvalo.Started());
    EXPECT_EQ(korvalo.WaitPumping(), 2);
    EXPECT_TRUE(FolderIsEmpty(folders.Config()));
}

}  // namespace
