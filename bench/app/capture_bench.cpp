// The running program on a replayed receiver: how long a photo closed in the source folder takes to
// come out tagged in the destination folder, how many photos it handles a second and whether it
// loses any, against the in-process write of one photo; its peak resident set, and its CPU use while
// idle with the receiver sending once a second.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "geotag/exif_gps_writer.h"
#include "settings/app_config.h"
#include "tools/korvalo-make-photo/photo_builder.h"

extern const bool BuildLogEnabled = false;
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const std::size_t at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(at, samples.size() - 1)];
}

class Child {
public:
    Child(const std::vector<std::string>& args, bool readOutput)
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
    explicit CloseWatch(const fs::path& folder)
        : fd_(inotify_init1(IN_CLOEXEC)), watch_(inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE))
    {
        thread_ = std::thread([this] { Read(); });
    }
    ~CloseWatch()
    {
        stop_ = true;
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
        if (seen)
            *when = closed_[name];
        return seen;
    }

private:
    void Read()
    {
        alignas(inotify_event) char buffer[8192];
        while (!stop_) {
            // Bounded waits, so that the end of the run is seen.
            pollfd readable{fd_, POLLIN, 0};
            if (poll(&readable, 1, 100) <= 0)
                continue;
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                return;
            const Clock::time_point now = Clock::now();
            std::lock_guard lock(mutex_);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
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
Clock::time_point SavePhoto(const fs::path& path, const std::vector<std::uint8_t>& bytes)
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

long ProcField(pid_t pid, const char* key)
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

// User plus system time of a process, in clock ticks.
long CpuTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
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

struct Run {
    std::vector<double> latencies;
    int lost = 0;
    double seconds = 0;
};

void Report(const char* title, const Run& run, int photos)
{
    std::printf("%s\n", title);
    std::printf("  close -> tagged copy complete: median %.2f ms, 95th percentile %.2f ms, maximum %.2f ms\n",
                Percentile(run.latencies, 0.5), Percentile(run.latencies, 0.95), Percentile(run.latencies, 1.0));
    std::printf("  %.1f photos per second, %d of %d photos lost (goal 0)\n",
                static_cast<double>(photos - run.lost) / run.seconds, run.lost, photos);
}

void Usage()
{
    std::fprintf(stderr, "usage: korvalo-bench-capture [--photos N] [--size BYTES] [--idle-seconds S]\n");
}

} // namespace

int main(int argc, char** argv)
{
    int photos = 200;
    std::size_t size = 3 * 1024 * 1024;
    int idleSeconds = 20;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--photos") == 0 && i + 1 < argc) {
            photos = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            size = static_cast<std::size_t>(std::strtoull(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--idle-seconds") == 0 && i + 1 < argc) {
            idleSeconds = std::max(1, std::atoi(argv[++i]));
        } else {
            Usage();
            return 2;
        }
    }
    std::string command = argv[0];
    for (int i = 1; i < argc; ++i)
        command += std::string(" ") + argv[i];

    char pattern[] = "/tmp/korvalo-bench-capture-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = pattern;
    const fs::path source = root / "source";
    const fs::path destination = root / "destination";
    for (const fs::path& folder : {source, destination, root / "config", root / "scratch"})
        fs::create_directory(folder);
    fs::create_directory(root / "runtime");
    fs::permissions(root / "runtime", fs::perms::owner_all);
    // The program's own settings store and rendezvous folder; never the user's.
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    Child replay({(bin / "korvalo-nmea-replay").string(), "--rate", "1"}, true);
    char port[128] = "";
    if (replay.output == nullptr || std::fgets(port, sizeof port, replay.output) == nullptr) {
        std::fprintf(stderr, "the replayed receiver did not start\n");
        return 1;
    }
    port[std::strcspn(port, "\n")] = 0;
    Utf8ToWide(port, Config.ComPort, std::size(Config.ComPort));
    Utf8ToWide(source.c_str(), Config.SourceDir, std::size(Config.SourceDir));
    Utf8ToWide(destination.c_str(), Config.DestinationDir, std::size(Config.DestinationDir));
    Config.Save();

    photo::Description description = photo::CameraPhoto();
    description.fileSize = size;
    const std::vector<std::uint8_t> bytes = photo::Build(description);

    CloseWatch tagged(destination);
    Child korvalo({(bin / "korvalo").string(), "--start"}, false);
    if (!tagged.Ok() || !korvalo.Alive()) {
        std::fprintf(stderr, "korvalo did not start\n");
        return 1;
    }

    // Ready once a photo comes out tagged: the port is open and a fix has arrived.
    bool ready = false;
    for (int probe = 0; probe < 60 && !ready; ++probe) {
        const std::string name = "PROBE_" + std::to_string(probe) + ".JPG";
        SavePhoto(source / name, bytes);
        Clock::time_point when;
        ready = tagged.WaitFor(name, Clock::now() + std::chrono::seconds(1), &when);
    }
    if (!ready) {
        std::fprintf(stderr, "no photo came out tagged: no fix from the replayed receiver?\n");
        return 1;
    }

    std::printf("%s\n", command.c_str());
    std::printf("photo: %zu bytes; korvalo --start on a replayed receiver (1 Hz), offscreen window\n", bytes.size());

    const long clockTicks = sysconf(_SC_CLK_TCK);
    const long idleStart = CpuTicks(korvalo.pid);
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const long idleTicks = CpuTicks(korvalo.pid) - idleStart;

    // The in-process write of the same photo, for the ratio.
    const GpsFix fix = [] {
        GpsFix f{};
        f.SetLatitude("4723.4210");
        f.SetLatitudeRef('N');
        f.SetLongitude("00832.5100");
        f.SetLongitudeRef('E');
        f.SetAltitude("412.0");
        return f;
    }();
    const fs::path scratchSource = root / "scratch" / "photo.jpg";
    photo::WriteFile(scratchSource.string(), bytes);
    const std::u16string from = scratchSource.u16string();
    std::vector<double> inProcess;
    for (int round = 0; round < 21; ++round) {
        // A new file each round, as the program writes one for every photo.
        const fs::path tagged = root / "scratch" / ("tagged_" + std::to_string(round) + ".jpg");
        const std::u16string to = tagged.u16string();
        const Clock::time_point start = Clock::now();
        if (GeotagWriter.Write(from.c_str(), to.c_str(), fix) != 1) {
            std::fprintf(stderr, "the writer refused the photo\n");
            return 1;
        }
        inProcess.push_back(Milliseconds(Clock::now() - start));
        fs::remove(tagged);
    }
    const double writeMs = Percentile(inProcess, 0.5);

    // One after another, each saved once the one before has come out.
    Run paced;
    const Clock::time_point pacedStart = Clock::now();
    for (int i = 0; i < photos; ++i) {
        const std::string name = "PACED_" + std::to_string(i) + ".JPG";
        const Clock::time_point closed = SavePhoto(source / name, bytes);
        Clock::time_point done;
        if (tagged.WaitFor(name, closed + std::chrono::seconds(10), &done))
            paced.latencies.push_back(Milliseconds(done - closed));
        else
            ++paced.lost;
        fs::remove(source / name);
        fs::remove(destination / name);
    }
    paced.seconds = std::chrono::duration<double>(Clock::now() - pacedStart).count();

    // Back to back, as a camera in burst mode: the program's queue takes up the difference.
    Run burst;
    std::vector<Clock::time_point> closedAt;
    const Clock::time_point burstStart = Clock::now();
    for (int i = 0; i < photos; ++i)
        closedAt.push_back(SavePhoto(source / ("BURST_" + std::to_string(i) + ".JPG"), bytes));
    Clock::time_point last = burstStart;
    const Clock::time_point burstDeadline = closedAt.back() + std::chrono::seconds(60);
    for (int i = 0; i < photos; ++i) {
        Clock::time_point done;
        if (tagged.WaitFor("BURST_" + std::to_string(i) + ".JPG", burstDeadline, &done)) {
            burst.latencies.push_back(Milliseconds(done - closedAt[static_cast<std::size_t>(i)]));
            last = std::max(last, done);
        } else {
            ++burst.lost;
        }
    }
    burst.seconds = std::chrono::duration<double>(last - burstStart).count();

    const long peakKb = ProcField(korvalo.pid, "VmHWM:");
    const bool stillRunning = korvalo.Alive();

    std::printf("in-process ExifGpsWriter::Write of one photo: median %.2f ms (21 rounds)\n", writeMs);
    Report("one after another:", paced, photos);
    std::printf("  median / in-process write = %.2f (goal <= 3)\n", Percentile(paced.latencies, 0.5) / writeMs);
    Report("back to back (burst):", burst, photos);
    std::printf("peak resident set (VmHWM): %ld kB\n", peakKb);
    std::printf("CPU while idle, receiver at 1 Hz, %d s: %.3f %% of a core (goal < 1 %%)\n", idleSeconds,
                100.0 * static_cast<double>(idleTicks) / static_cast<double>(clockTicks) / idleSeconds);
    if (!stillRunning)
        std::printf("korvalo ended during the run\n");

    korvalo.Stop();
    replay.Stop();
    fs::remove_all(root);
    return stillRunning ? 0 : 1;
}
