// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the fault tests: what this process holds (threads, open files), and running one
// test again as an ordinary user when the suite runs as root, for whom no folder is read-only.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace reliability {

// A tagged copy is whole: behind its grown Exif block (the first segment) stand the photo's image data.
template <typename Photo, typename Copy>
bool Whole(const Photo& photo, const Copy& copy)
{
    if (photo.size() < 6 || copy.size() <= photo.size())
        return false;
    const std::size_t photoEnd = 4 + (std::size_t{photo[4]} << 8 | photo[5]);
    const std::size_t copyEnd = 4 + (std::size_t{copy[4]} << 8 | copy[5]);
    return photoEnd <= photo.size() && copyEnd <= copy.size() &&
           std::equal(photo.begin() + photoEnd, photo.end(), copy.begin() + copyEnd, copy.end());
}

// Qt's own worker pool starts and ends threads as it sees fit, each with an event file of its own;
// neither is the system's, so neither is counted.
constexpr std::string_view QtPoolThread = "Thread (pooled)";
constexpr std::string_view EventFile = "anon_inode:[eventfd]";

// Threads of this process, Qt's pool left out.
inline int Threads()
{
    int count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error)) {
        std::ifstream comm(it->path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name == QtPoolThread ? 0 : 1;
    }
    return count;
}

// Open files of this process, event files left out.
inline int OpenFiles()
{
    int count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
         it.increment(error)) {
        std::error_code gone;
        count += std::filesystem::read_symlink(it->path(), gone).string() == EventFile ? 0 : 1;
    }
    return count;
}

// The uid and gid of "nobody".
constexpr uid_t OrdinaryUser = 65534;

// Runs the current test again in a child process that has dropped to OrdinaryUser, and returns its
// exit code (0 when every check in it passed). The child starts afresh from this executable, so none
// of this process's windows or threads come along.
inline int RunCurrentTestAsOrdinaryUser()
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<char*> argv = {const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(OrdinaryUser) != 0 || setuid(OrdinaryUser) != 0)
            _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace reliability
