// SPDX-License-Identifier: GPL-3.0-or-later
// Driving the real programs from outside: options, child processes, the moments files in a folder are
// closed after writing, photos saved as a camera saves them, what /proc tells about a process, and
// the running program on a replayed receiver with folders and settings of its own.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "settings/app_config.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// "--name VALUE": a count, at least 1, or a size in bytes; or "--name" alone, a switch.
struct Option {
    const char* name;
    const char* placeholder; // what the usage shows after the name; null for a switch
    std::variant<int*, std::size_t*, bool*> target;
};

// Reads the options; on anything else prints the usage of program and returns false.
bool ReadOptions(int argc, char** argv, const char* program, std::initializer_list<Option> options);

// The arguments as one line, those with spaces in quotes.
std::string CommandText(const std::vector<std::string>& args);

// A fresh folder /tmp/PREFIX-XXXXXX, removed with everything in it when it goes.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool Ok() const { return !path_.empty(); }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs a program (looked up on PATH) with its output discarded; true when it exited with 0.
bool Run(const std::vector<std::string>& args);

// A child process with this process's environment, ended with SIGTERM when it goes; its standard
// output can be read, its standard error can be silenced.
class Child {
public:
    Child(const std::vector<std::string>& args, bool readOutput, bool quiet = false);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void Stop();
    bool Alive() const;

    pid_t pid = -1;
    FILE* output = nullptr;
};

// Times at which files in a folder were closed after writing or renamed into it, by name; hidden
// names (temporary files) are left out.
class CloseWatch {
public:
    explicit CloseWatch(const std::filesystem::path& folder);
    ~CloseWatch();
    CloseWatch(const CloseWatch&) = delete;
    CloseWatch& operator=(const CloseWatch&) = delete;

    bool Ok() const { return fd_ >= 0 && watch_ >= 0; }

    // The first close of name, waiting until deadline; false when none came.
    bool WaitFor(const std::string& name, Clock::time_point deadline, Clock::time_point* when);

    // How many different files have been closed so far.
    std::size_t Count();

private:
    void Read();

    int fd_;
    int watch_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Clock::time_point> closed_;
    std::thread thread_;
};

// Writes the photo in place, as a camera saving it, and returns the moment it was closed.
Clock::time_point SavePhoto(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// value (UTF-8) into the settings record through set, such as &AppConfig::SetComPort; false, said on
// standard error, when it does not fit.
bool SetSetting(bool (AppConfig::*set)(LPCWSTR), const std::string& value);
// The settings record into its store; false, said on standard error, when that fails.
bool StoreSettings();

// A field of /proc/PID/status in kB ("VmHWM:", "VmRSS:"); -1 when the process is gone.
long ProcField(pid_t pid, const char* key);

// User plus system time of a process, in clock ticks; -1 when the process is gone.
long CpuTicks(pid_t pid);

// How many descriptors a process has open, all of them or those whose link reads kind
// ("anon_inode:[eventfd]"); -1 when the process is gone.
long OpenDescriptors(pid_t pid, const char* kind = nullptr);

// How many threads a process has; -1 when the process is gone.
long Threads(pid_t pid);

// The names that lines of a child's output give after marker ("gps info written to "), read as they
// come so that the child never waits on a full pipe.
class LineWatch {
public:
    LineWatch(FILE* output, std::string marker);
    ~LineWatch();
    LineWatch(const LineWatch&) = delete;
    LineWatch& operator=(const LineWatch&) = delete;

    bool Has(const std::string& name);
    // The lines without marker: how many, and the first few of them.
    std::size_t Others();
    std::vector<std::string> FirstOthers();

private:
    static constexpr std::size_t kOthersKept = 5;
    void Read();

    FILE* output_;
    const std::string marker_;
    std::mutex mutex_;
    std::set<std::string> names_;
    std::size_t others_ = 0;
    std::vector<std::string> firstOthers_;
    std::thread thread_;
};

// How the running program is started by a Session.
struct SessionMode {
    int receiverHz = 1;
    // korvalo --headless, its lines read from its standard output; else korvalo --start with a window.
    bool headless = false;
};

// korvalo --start, offscreen (or korvalo --headless), on korvalo-nmea-replay (1 Hz unless told),
// both from this program's folder, with a settings store, rendezvous, source and destination folder
// of its own under a temporary folder. Everything is stopped and removed when it goes.
class Session {
public:
    explicit Session(const std::string& prefix, SessionMode mode = {}) : mode_(mode), root_(prefix) {}
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Starts both and waits until a probe photo comes out tagged: the port is open and a fix has
    // arrived. False, with the reason on standard error, when that does not happen.
    bool Start(const std::vector<std::uint8_t>& probe, bool quietProgram);

    const std::filesystem::path& Root() const { return root_.Path(); }
    std::filesystem::path Source() const { return Root() / "source"; }
    std::filesystem::path Destination() const { return Root() / "destination"; }
    // Closes in the destination folder, the probes included.
    CloseWatch& Tagged() { return *tagged_; }
    Child& Program() { return *korvalo_; }
    // Headless only: the photos its lines say were written.
    LineWatch& Written() { return *written_; }

private:
    const SessionMode mode_;
    // Declared in the order they start: the program is stopped first, the folder removed last.
    TempFolder root_;
    std::optional<Child> replay_;
    std::optional<CloseWatch> tagged_;
    std::optional<Child> korvalo_;
    std::optional<LineWatch> written_;
};

} // namespace bench
