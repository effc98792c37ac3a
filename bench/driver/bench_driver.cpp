// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/driver/bench_driver.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/extensions.h"
#include "settings/app_config.h"

// Starts programs, observes them through pipes, inotify and /proc, and joins these pieces into a
// running setup in Session. Run waits for its program, while Child leaves it running and can hand
// over its output. CloseWatch and LineWatch each have a thread that blocks in a read and fills
// containers under a mutex, which callers query from their own thread. Session::Start needs its
// order: folders and environment, the receiver, the settings with the receiver's port, the folder
// watch, then the program. On the way down the program has to stop before its output watch is
// joined, since that thread ends with the output.
extern char** environ;

namespace bench {

namespace fs = std::filesystem;

// Names must match exactly, and the type held by target decides whether the next argument is taken
// as a value. Targets already set keep their new values when a later argument fails.
bool ReadOptions(int argc, char** argv, const char* program, std::initializer_list<Option> options)
{
    for (int i = 1; i < argc; ++i) {
        const Option* option = std::find_if(options.begin(), options.end(),
                                            [&](const Option& o) { return std::strcmp(argv[i], o.name) == 0; });
        // The test against end() comes first, because option must not be dereferenced when nothing
        // matched.
        const bool needsValue = option != options.end() && std::get_if<bool*>(&option->target) == nullptr;
        if (option == options.end() || (needsValue && i + 1 == argc)) {
            std::fprintf(stderr, "usage: %s", program);
            // A switch has a null placeholder and gets the format with one %s; the surplus
            // argument is ignored by fprintf.
            for (const Option& o : options)
                std::fprintf(stderr, o.placeholder != nullptr ? " [%s %s]" : " [%s]", o.name, o.placeholder);
            std::fprintf(stderr, "\n");
            return false;
        }
        if (bool* const* on = std::get_if<bool*>(&option->target)) {
            **on = true;
            continue;
        }
        // Steps over the value, so that the loop does not read it as an option. A count of 0 or
        // one that is not a number becomes 1; a size has no such lower bound.
        const char* value = argv[++i];
        if (int* const* count = std::get_if<int*>(&option->target))
            **count = std::max(1, std::atoi(value));
        else
            *std::get<std::size_t*>(option->target) = static_cast<std::size_t>(std::strtoull(value, nullptr, 10));
    }
    return true;
}

// For display only: Spawn gets the vector itself, with no shell between. {"cp", "a b"} reads as cp
// 'a b'.
std::string CommandText(const std::vector<std::string>& args)
{
    std::string text;
    for (const std::string& a : args)
        text += (text.empty() ? "" : " ") + (a.find(' ') != std::string::npos ? "'" + a + "'" : a);
    return text;
}

TempFolder::TempFolder(const std::string& prefix)
{
    // mkdtemp overwrites the X characters in place, so pattern must be writable and holds the real
    // name afterwards. On failure path_ stays empty, which is what Ok() tests.
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr)
        path_ = pattern;
    else
        std::perror("mkdtemp");
}

TempFolder::~TempFolder()
{
    // The overload with an error_code keeps remove_all from throwing out of the destructor.
    std::error_code ignored;
    if (Ok())
        fs::remove_all(path_, ignored);
}

namespace {

// posix_spawnp with this process's environment; -1 when it could not start.
pid_t Spawn(const std::vector<std::string>& args, const posix_spawn_file_actions_t* actions)
{
    // The pointers borrow the strings of args, which must outlive the call, and the list must end
    // in a null pointer. args needs at least the program name. posix_spawnp returns an error
    // number rather than setting -1, hence the comparison with 0.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

} // namespace

bool Run(const std::vector<std::string>& args)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const pid_t pid = Spawn(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Death by a signal counts as failure, as does any exit status but 0. A program that could not
    // be started has pid -1 and is never waited for.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Child::Child(const std::vector<std::string>& args, bool readOutput, bool quiet)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int fds[2] = {-1, -1};
    if (readOutput && pipe(fds) == 0) {
        // The child's standard output becomes the write end; both original descriptors are then
        // surplus in the child and are closed there.
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
    }
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid = Spawn(args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its own write end after the spawn, or reading output would never
    // reach end of file when the child ends. Without a pipe both entries are still -1 and output
    // stays null.
    if (fds[1] >= 0) {
        close(fds[1]);
        output = fdopen(fds[0], "r");
    }
}

Child::~Child()
{
    Stop();
    if (output != nullptr)
        std::fclose(output);
}

void Child::Stop()
{
    // The guard matters: kill with pid -1 would signal every process it may reach. After the wait
    // pid is -1, so a second Stop, such as the destructor's, does nothing.
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

bool Child::Alive() const
{
    // With WNOHANG, 0 means still running. A child that has ended is collected by this very call,
    // and later calls get -1, which is false as well.
    return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0;
}

CloseWatch::CloseWatch(const fs::path& folder)
    : fd_(inotify_init1(IN_CLOEXEC)), watch_(inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO))
{
    // Without a watch nothing would ever wake the read.
    if (Ok())
        thread_ = std::thread([this] { Read(); });
}

CloseWatch::~CloseWatch()
{
    // Set before the watch is removed, so that a reader busy with a batch also leaves its loop.
    // The descriptor is closed only after the join, as the thread reads from it.
    stop_ = true;
    if (thread_.joinable()) {
        inotify_rm_watch(fd_, watch_); // wakes the read with IN_IGNORED, unless the watch is gone already
        thread_.join();
    }
    if (fd_ >= 0)
        close(fd_);
}

bool CloseWatch::WaitFor(const std::string& name, Clock::time_point deadline, Clock::time_point* when)
{
    std::unique_lock lock(mutex_);
    // The condition is tested before any waiting, so a close that came before this call counts
    // too. When the deadline passes, *when is left untouched.
    const bool seen = changed_.wait_until(lock, deadline, [&] { return closed_.count(name) != 0; });
    if (seen && when != nullptr)
        *when = closed_[name];
    return seen;
}

std::size_t CloseWatch::Count()
{
    std::lock_guard lock(mutex_);
    return closed_.size();
}

void CloseWatch::Read()
{
    // Events are read in place through a cast, so the buffer needs their alignment. One read can
    // return several events of different length.
    alignas(inotify_event) char buffer[8192];
    while (!stop_) {
        const ssize_t n = read(fd_, buffer, sizeof buffer);
        if (n <= 0)
            return;
        // Taken before the lock, so that waiting for the mutex does not shift the time. All events
        // of one read share it, and emplace keeps the first time recorded for a name.
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(mutex_);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // The watch is gone (removed, or its folder deleted): nothing more will come.
            if ((event->mask & IN_IGNORED) != 0) {
                changed_.notify_all();
                return;
            }
            // The program writes each copy under a hidden temporary name and renames it when it is whole.
            if (event->len > 0 && event->name[0] != '.' && (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0)
                closed_.emplace(event->name, now);
            // len covers the name with its padding. PROBE_0.JPG takes 12 bytes with its
            // terminator, padded to 16, so the next event starts 16 + 16 = 32 bytes on.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        changed_.notify_all();
    }
}

Clock::time_point SavePhoto(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    std::size_t written = 0;
    // write may take only part of the bytes, so the loop goes on from where it stopped. The result
    // tells when the file was closed, not whether all of it was written.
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

bool SetSetting(bool (AppConfig::*set)(LPCWSTR), const std::string& value)
{
    // Sized for the larger of the two capacities, so one buffer serves the port and the folder
    // setters alike. A failed conversion and a refusal by the setter end in the same message.
    WCHAR wide[std::max(AppConfig::PortCapacity, AppConfig::FolderCapacity)];
    if (platform::Utf8ToWide(value.c_str(), wide, sizeof wide / sizeof wide[0]) && (Config.*set)(wide))
        return true;
    std::fprintf(stderr, "the setting %s does not fit the settings record\n", value.c_str());
    return false;
}

bool StoreSettings()
{
    const Reason failure = Config.Save();
    if (!failure.Failed())
        return true;
    WCHAR text[SaveFailureCapacity];
    SaveFailureText(failure, text, SaveFailureCapacity);
    // One UTF-16 unit takes at most three bytes in UTF-8; a surrogate pair takes four for its two
    // units.
    char line[SaveFailureCapacity * 3];
    std::fprintf(stderr, "%s\n", platform::WideToUtf8(text, line, sizeof line) ? line : "settings not saved");
    return false;
}

long ProcField(pid_t pid, const char* key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // Reads word by word, so key must carry its colon: in "VmRSS: 1234 kB" the word after the key
    // is the number. If the file cannot be opened or has no such key, the loop runs out and gives
    // -1.
    for (std::string word; status >> word;) {
        if (word == key) {
            long value = 0;
            status >> value;
            return value;
        }
    }
    return -1;
}

long CpuTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself hold spaces or a closing one, so only
    // the last ')' marks its end. The fields start two characters later, after the space.
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos)
        return -1;
    std::vector<std::string> fields;
    std::size_t at = end + 2;
    while (at < text.size()) {
        const std::size_t space = text.find(' ', at);
        fields.push_back(text.substr(at, space - at));
        if (space == std::string::npos)
            break;
        at = space + 1;
    }
    // After the name: state is field 3, utime 14 and stime 15.
    return fields.size() > 12 ? std::atol(fields[11].c_str()) + std::atol(fields[12].c_str()) : -1;
}

namespace {

long Entries(const std::string& folder, const char* kind)
{
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        return -1;
    // A descriptor may be closed between the listing and the reading of its link; the error then
    // gives an empty path, which does not match kind, instead of an exception. A null kind counts
    // entries without reading links.
    return static_cast<long>(std::count_if(fs::begin(entries), fs::end(entries), [&](const fs::directory_entry& e) {
        std::error_code gone;
        return kind == nullptr || fs::read_symlink(e.path(), gone).string() == kind;
    }));
}

} // namespace

long OpenDescriptors(pid_t pid, const char* kind)
{
    return Entries("/proc/" + std::to_string(pid) + "/fd", kind);
}

long Threads(pid_t pid)
{
    // Each thread has one folder under task; these are no links, hence the null kind.
    return Entries("/proc/" + std::to_string(pid) + "/task", nullptr);
}

LineWatch::LineWatch(FILE* output, std::string marker) : output_(output), marker_(std::move(marker))
{
    if (output_ != nullptr)
        thread_ = std::thread([this] { Read(); });
}

LineWatch::~LineWatch()
{
    // The read ends when the child does.
    if (thread_.joinable())
        thread_.join();
}

bool LineWatch::Has(const std::string& name)
{
    std::lock_guard lock(mutex_);
    return names_.count(name) != 0;
}

std::size_t LineWatch::Others()
{
    std::lock_guard lock(mutex_);
    return others_;
}

std::vector<std::string> LineWatch::FirstOthers()
{
    // Returns a copy made under the lock, so the caller can use it while the reader goes on
    // adding.
    std::lock_guard lock(mutex_);
    return firstOthers_;
}

void LineWatch::Read()
{
    char line[4096];
    // The lock is taken only after a line has arrived, so Has and the others are not held up while
    // the child is silent.
    while (std::fgets(line, sizeof line, output_) != nullptr) {
        const char* at = std::strstr(line, marker_.c_str());
        std::lock_guard lock(mutex_);
        if (at == nullptr) {
            // Every line without the marker is counted, but only the first kOthersKept are stored,
            // which bounds the memory.
            ++others_;
            if (firstOthers_.size() < kOthersKept)
                firstOthers_.emplace_back(line, std::strcspn(line, "\n"));
            continue;
        }
        // The name runs up to the first space or line end: "gps info written to A.JPG 5" gives
        // A.JPG.
        at += marker_.size();
        names_.emplace(at, std::strcspn(at, " \n"));
    }
}

Session::~Session()
{
    // The program ends first, so that the watch of its output reads to the end before it goes.
    if (korvalo_)
        korvalo_->Stop();
    // Joins the reader while korvalo_ still holds the stream open; Child closes it only in its own
    // destructor, later.
    written_.reset();
}

bool Session::Start(const std::vector<std::uint8_t>& probe, bool quietProgram)
{
    if (!root_.Ok())
        return false;
    for (const fs::path& folder : {Source(), Destination(), Root() / "config"})
        fs::create_directory(folder);
    // The rendezvous folder is open to its owner alone, as the XDG rules ask of a runtime
    // directory.
    fs::create_directory(Root() / "runtime");
    fs::permissions(Root() / "runtime", fs::perms::owner_all);
    // The program's own settings store and rendezvous folder; never the user's.
    setenv("XDG_CONFIG_HOME", (Root() / "config").c_str(), 1);
    // Children copy the environment when they are spawned, so these calls must come before both
    // programs start. The final 1 replaces a value already set, while the 0 for QT_QPA_PLATFORM
    // lets the caller's choice stand.
    setenv("XDG_RUNTIME_DIR", (Root() / "runtime").c_str(), 1);
    setenv("XDG_DATA_HOME", (Root() / "data").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    replay_.emplace(
        std::vector<std::string>{(bin / "korvalo-nmea-replay").string(), "--rate", std::to_string(mode_.receiverHz)},
        true);
    // The receiver prints its port as its first line. fgets waits for it and returns null if the
    // receiver ends without a line.
    char port[128] = "";
    if (replay_->output == nullptr || std::fgets(port, sizeof port, replay_->output) == nullptr) {
        std::fprintf(stderr, "the replayed receiver did not start\n");
        return false;
    }
    port[std::strcspn(port, "\n")] = 0;
    // The settings must be stored before korvalo is spawned, since a separate process cannot see
    // this one's record. The first failure skips the rest.
    if (!SetSetting(&AppConfig::SetComPort, port) || !SetSetting(&AppConfig::SetSourceDir, Source()) ||
        !SetSetting(&AppConfig::SetDestinationDir, Destination()) || !StoreSettings())
        return false;

    // Watching starts before the program does, so that no early copy is missed. The destination
    // folder already exists at this point, which the watch needs.
    tagged_.emplace(Destination());
    korvalo_.emplace(std::vector<std::string>{(bin / "korvalo").string(), mode_.headless ? "--headless" : "--start"},
                     mode_.headless, quietProgram);
    // The program's output is piped only in headless mode, so written_ stays empty otherwise and
    // Written() must not be called then.
    if (mode_.headless)
        written_.emplace(korvalo_->output, "gps info written to ");
    if (!tagged_->Ok() || !korvalo_->Alive()) {
        std::fprintf(stderr, "korvalo did not start\n");
        return false;
    }

    // Up to 60 tries of at most a second's wait each. Every probe has a new name, so the wait is
    // for the photo just saved and not for an earlier one that comes out late.
    for (int i = 0; i < 60; ++i) {
        const std::string name = "PROBE_" + std::to_string(i) + ".JPG";
        SavePhoto(Source() / name, probe);
        if (tagged_->WaitFor(name, Clock::now() + std::chrono::seconds(1), nullptr))
            return true;
    }
    std::fprintf(stderr, "no photo came out tagged: no fix from the replayed receiver?\n");
    return false;
}

} // namespace bench
