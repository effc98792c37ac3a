// SPDX-License-Identifier: GPL-3.0-or-later
// Finding another running copy across processes, and refusing a rendezvous folder that is not
// the user's alone.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/platform_user/user_test_support.h"

namespace fs = std::filesystem;

namespace {

// The helper copy, its standard output read line by line.
class FirstCopy {
public:
    // Starts the helper with its standard output sent into a pipe. If the pipe cannot be made,
    // pid_ and out_ stay -1 and the destructor has nothing to clean up.
    FirstCopy()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            // The helper inherits the environment, so XDG_RUNTIME_DIR must be set before a
            // FirstCopy is built.
            execl(INSTANCE_HELPER, INSTANCE_HELPER, static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit leaves without running the exit handlers the
            // child inherited from the test process.
            _exit(127);
        }
        // The parent must give up its write end, or reading would never see the end of the output
        // after the helper exits.
        close(fds[1]);
        out_ = fds[0];
    }
    ~FirstCopy()
    {
        // A child already waited for must not be signalled: its process id may belong to another
        // process by then.
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }

    // The next line within ms milliseconds; empty when none came.
    std::string Line(int ms)
    {
        std::string line;
        char c;
        pollfd p{out_, POLLIN, 0};
        // Reads single bytes so that nothing past the newline is taken; later lines stay in the
        // pipe for the next call.
        while (poll(&p, 1, ms) > 0 && read(out_, &c, 1) == 1) {
            if (c == '\n')
                return line;
            line.push_back(c);
        }
        return line;
    }

    int Exit()
    {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        // -1 tells an end by a signal apart from an ordinary exit code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
};

class SingleInstance : public testing::Test {
protected:
    void SetUp() override
    {
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    support::TempFolder temp{"korvalo-runtime"};
    // Declared after temp because it is initialised from it, and members are set up in order of
    // declaration.
    const fs::path runtime = temp.Path();
};

TEST_F(SingleInstance, SecondCopyFindsTheFirstAndBringsItForward)
{
    FirstCopy first;
    ASSERT_EQ(first.Line(10000), "ready");
    const HWND found = FindWindowW(u"korvalo_multi", u"Korvalo_Multi");
    ASSERT_NE(found, nullptr) << "class names compare without case";
    EXPECT_EQ(FindWindowW(u"KORVALO_MULTI", u"korvalo_multi"), nullptr) << "titles compare exactly";
    EXPECT_EQ(first.Line(300), "") << "nothing happens to the first copy by being found";

    // The handle with its lowest bit set must still reach the window that was found.
    EXPECT_TRUE(SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(found) | 1)));
    EXPECT_EQ(first.Line(10000), "activated");
    EXPECT_EQ(first.Exit(), 0);
    EXPECT_EQ(FindWindowW(u"KORVALO_MULTI", u"Korvalo_Multi"), nullptr) << "a copy that ended is not found";

    struct stat st{};
    ASSERT_EQ(stat((runtime / "korvalo").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(SingleInstance, RendezvousFolderThatIsNotTheUsersAloneIsRefused)
{
    const fs::path folder = runtime / "korvalo";
    const fs::path elsewhere = runtime / "elsewhere";
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    // The linked folder has mode 0700, so checking the target alone would accept it; the link
    // itself has to be refused.
    const std::vector<Case> cases = {
        {"others may enter it", [&] {
             fs::create_directory(folder);
             chmod(folder.c_str(), 0755);
         }},
        {"a link to a private folder", [&] {
             fs::create_directory(elsewhere);
             chmod(elsewhere.c_str(), 0700);
             fs::create_directory_symlink(elsewhere, folder);
         }},
    };
    for (const Case& c : cases) {
        c.make();
        {
            // The inner scope ends the helper before the folder is inspected and removed.
            FirstCopy first;
            // A refused folder does not stop the copy from starting; it only cannot be found.
            ASSERT_EQ(first.Line(10000), "ready") << c.what;
            EXPECT_EQ(FindWindowW(u"KORVALO_MULTI", u"Korvalo_Multi"), nullptr) << c.what;
        }
        EXPECT_TRUE(fs::is_empty(fs::is_symlink(folder) ? elsewhere : folder)) << c.what << ": no socket was made";
        if (!fs::is_symlink(folder)) {
            struct stat st{};
            stat(folder.c_str(), &st);
            EXPECT_EQ(st.st_mode & 0777, 0755u) << "the folder is left as it was";
        }
        // Removes a link itself and not the folder it points to.
        fs::remove_all(folder);
    }
}

}  // namespace
