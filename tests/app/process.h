// SPDX-License-Identifier: GPL-3.0-or-later
// A program the tests start as a user would: a child process with the test's environment, some
// variables replaced or removed, its standard output readable line by line and its standard error
// kept in a file.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/app_test_support.h"

extern char** environ;

namespace apptest {

class Process {
public:
    // A variable mapped to nullopt is removed from the child's environment.
    using Environment = std::map<std::string, std::optional<std::string>>;

    Process(const std::vector<std::string>& arguments, Environment environment = {})
    {
        // LeakSanitizer's list of the suppressions it used is not the program's standard error.
        const char* leakOptions = std::getenv("LSAN_OPTIONS");
        environment.try_emplace("LSAN_OPTIONS", std::string(leakOptions != nullptr ? leakOptions : "") +
                                                    (leakOptions != nullptr && leakOptions[0] != 0 ? ":" : "") +
                                                    "print_suppressions=0");
        std::vector<std::string> variables;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry = *e;
            if (environment.count(entry.substr(0, entry.find('='))) == 0)
                variables.push_back(entry);
        }
        for (const auto& [name, value] : environment)
            if (value)
                variables.push_back(name + "=" + *value);
        std::vector<char*> argv;
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& v : variables)
            envp.push_back(const_cast<char*>(v.c_str()));
        envp.push_back(nullptr);

        char errorPattern[] = "/tmp/korvalo-stderr.XXXXXX";
        const int errorFd = mkstemp(errorPattern);
        errorPath_ = errorPattern;
        int pipeFds[2] = {-1, -1};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (pipe(pipeFds) == 0) {
            posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
            posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
            posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
        }
        if (errorFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
            posix_spawn_file_actions_addclose(&actions, errorFd);
        }
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (errorFd >= 0)
            close(errorFd);
        if (pipeFds[1] >= 0) {
            close(pipeFds[1]);
            output_ = pipeFds[0];
        }
    }
    ~Process()
    {
        if (Running()) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0)
            close(output_);
        unlink(errorPath_.c_str());
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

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

    // Sends the signal without waiting, as SIGSTOP and SIGCONT want.
    void Send(int signal) const
    {
        if (pid_ > 0 && !ended_)
            kill(pid_, signal);
    }

    // Sends the signal and returns the exit code (128 + the signal for a process it killed).
    int Signal(int signal)
    {
        if (Running())
            kill(pid_, signal);
        return WaitPumping();
    }

    void Terminate()
    {
        if (Running())
            kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        ended_ = true;
    }

    // The next line of standard output without its line feed; empty when none came in time.
    std::string NextLine(int timeoutMs = static_cast<int>(GuardMs))
    {
        for (;;) {
            const std::size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                return line;
            }
            pollfd p{output_, POLLIN, 0};
            char buffer[512];
            if (output_ < 0 || poll(&p, 1, timeoutMs) <= 0)
                return "";
            const ssize_t n = read(output_, buffer, sizeof buffer);
            if (n <= 0)
                return "";
            pending_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // What it wrote to standard error so far.
    std::string ErrorText() const
    {
        std::ifstream file(errorPath_);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int exitCode_ = -1;
    int output_ = -1;
    std::string pending_;
    std::string errorPath_;
};

}  // namespace apptest
