// Driving the real program from outside: child processes, the moments files in a folder are closed
// after writing, photos saved as a camera saves them, and what /proc tells about a process.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

// A child process with this process's environment, ended with SIGTERM when it goes; its standard
// output can be read, its standard error can be silenced.
class Child {
public:
    Child(const std::vector<std::string>& args, bool readOutput, bool quiet = false)
    {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int fds[2] = {-1, -1};
        if (readOutput && pipe(fds) == 0) {
            posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
            posix_spawn_file_actions_addclose(&actions, fds[0]);
            posix_spawn_file_actions_addclose(&actions, fds[1]);
        }
        if (quiet)
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (fds[1] >= 0) {
            close(fds[1]);
            output = fdopen(fds[0], "r");
        }
    }
    ~Child()
    {
        Stop();
        if (output != nullptr)
            std::fclose(output);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void Stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }

    bool Alive() const { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

    pid_t pid = -1;
    FILE* output = nullptr;
};

// Times at which files in a folder were closed after writing, by name.
class CloseWatch {
public:
    explicit CloseWatch(const std::filesystem::path& folder)
        : fd_(inotify_init1(IN_CLOEXEC)), watch_(inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE))
    {
        thread_ = std::thread([this] { Read(); });
    }
    ~CloseWatch()
    {
        stop_ = true;
        inotify_rm_watch(fd_, watch_);  // wakes the read with IN_IGNORED, unless the watch is gone already
        thread_.join();
        close(fd_);
    }
    CloseWatch(const CloseWatch&) = delete;
    CloseWatch& operator=(const CloseWatch&) = delete;

    bool Ok() const { return fd_ >= 0 && watch_ >= 0; }

    // The first close of name, waiting until deadline; false when none came.
    bool WaitFor(const std::string& name, Clock::time_point deadline, Clock::time_point* when)
    {
        std::unique_lock lock(mutex_);
        const bool seen = changed_.wait_until(lock, deadline, [&] { return closed_.count(name) != 0; });
        if (seen && when != nullptr)
            *when = closed_[name];
        return seen;
    }

    // How many different files have been closed so far.
    std::size_t Count()
    {
        std::lock_guard lock(mutex_);
        return closed_.size();
    }

private:
    void Read()
    {
        alignas(inotify_event) char buffer[8192];
        while (!stop_) {
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return;
            const Clock::time_point now = Clock::now();
            std::lock_guard lock(mutex_);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // The watch is gone (removed, or its folder deleted): nothing more will come.
                if ((event->mask & IN_IGNORED) != 0) {
                    changed_.notify_all();
                    return;
                }
                if (event->len > 0 && (event->mask & IN_CLOSE_WRITE) != 0)
                    closed_.emplace(event->name, now);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
            changed_.notify_all();
        }
    }

    int fd_;
    int watch_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Clock::time_point> closed_;
    std::thread thread_;
};

// Writes the photo in place, as a camera saving it, and returns the moment it was closed.
inline Clock::time_point SavePhoto(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::size_t written = 0;
    while (fd >= 0 && written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    if (fd >= 0)
        close(fd);
    return Clock::now();
}

// A field of /proc/PID/status in kB ("VmHWM:", "VmRSS:"); -1 when the process is gone.
inline long ProcField(pid_t pid, const char* key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string word; status >> word;) {
        if (word == key) {
            long value = 0;
            status >> value;
            return value;
        }
    }
    return -1;
}

} // namespace bench
