// SPDX-License-Identifier: GPL-3.0-or-later
// Weeks of photos in one run: the running program (korvalo --headless) on a receiver sending ten times
// a second takes small photos at a steady rate and in bursts. Its resident set must stay flat, its
// descriptors must not grow, and every photo must come out with a whole tagged copy and its line.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/driver/bench_driver.h"
#include "tools/korvalo-make-photo/photo_builder.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;

constexpr int ReceiverHz = 10;
// Each thread's event loop has one of these to be woken by; Qt's thread pool starts threads (at most
// one a core) and ends them when idle, so they count with their threads, not as leaks.
constexpr const char* WakeUp = "anon_inode:[eventfd]";

struct Descriptors {
    long open = 0;
    long wakeUps = 0;
    long threads = 0;

    long Others() const { return open - wakeUps; }
};

Descriptors DescriptorsOf(pid_t pid)
{
    return {bench::OpenDescriptors(pid), bench::OpenDescriptors(pid, WakeUp), bench::Threads(pid)};
}

// The fewest of a few readings: a file the program has open for a moment (its running record,
// rewritten every few seconds) is no descriptor it keeps.
Descriptors KeptDescriptorsOf(pid_t pid)
{
    constexpr int Readings = 5;
    Descriptors fewest = DescriptorsOf(pid);
    for (int i = 1; i < Readings; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const Descriptors now = DescriptorsOf(pid);
        if (now.Others() < fewest.Others())
            fewest = now;
    }
    return fewest;
}
// After this long without one more photo coming out, the rest count as lost.
constexpr auto Stall = std::chrono::seconds(60);

std::string PhotoName(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%06d.JPG", i);
    return name;
}

// What follows the photo's Exif segment (its first, right after the start marker): the writer copies it
// unchanged behind the grown block. Empty when the photo does not start that way.
std::vector<std::uint8_t> AfterExif(const std::vector<std::uint8_t>& photo)
{
    constexpr std::size_t SegmentStart = 2;
    if (photo.size() < SegmentStart + 4 || photo[SegmentStart] != 0xFF || photo[SegmentStart + 1] != 0xE1)
        return {};
    const std::size_t end = SegmentStart + 2 + (std::size_t{photo[SegmentStart + 2]} << 8 | photo[SegmentStart + 3]);
    return end < photo.size() ? std::vector<std::uint8_t>(photo.begin() + static_cast<std::ptrdiff_t>(end), photo.end())
                              : std::vector<std::uint8_t>();
}

// A copy longer than its source that starts as a JPEG and ends with the source's bytes after its Exif
// block; the fix's own length varies with its fields.
bool WholeCopy(const fs::path& path, std::size_t sourceSize, const std::vector<std::uint8_t>& tail)
{
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size <= sourceSize)
        return false;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::uint8_t> end(tail.size());
    unsigned char start[2] = {0, 0};
    const bool read = fd >= 0 && pread(fd, start, sizeof start, 0) == sizeof start &&
                      pread(fd, end.data(), end.size(), static_cast<off_t>(size - end.size())) ==
                          static_cast<ssize_t>(end.size());
    if (fd >= 0)
        close(fd);
    return read && start[0] == 0xFF && start[1] == 0xD8 && end == tail;
}

// The resident set each time another `every` photos have come out, printed as it is read.
class Progress {
public:
    Progress(bench::Session& session, std::size_t probes, int every, long residentStart)
        : session_(session), probes_(probes), every_(every), start_(residentStart)
    {
    }

    // Photos out so far; samples the marks passed since the last call.
    int Check()
    {
        const int out = static_cast<int>(session_.Tagged().Count() - probes_);
        if (out != out_)
            lastChange_ = Clock::now();
        for (int mark = (out_ / every_ + 1) * every_; mark <= out; mark += every_) {
            const long kb = bench::ProcField(session_.Program().pid, "VmRSS:");
            std::printf("after %6d photos: resident %ld kB (%+ld kB)\n", mark, kb, kb - start_);
            std::fflush(stdout);
        }
        out_ = out;
        return out;
    }

    // Waits until `count` photos are out; false when they stopped coming.
    bool WaitFor(int count)
    {
        while (Check() < count) {
            if (Clock::now() - lastChange_ > Stall || !session_.Program().Alive())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    bench::Session& session_;
    const std::size_t probes_;
    const int every_;
    const long start_;
    int out_ = 0;
    Clock::time_point lastChange_ = Clock::now();
};

} // namespace

int main(int argc, char** argv)
{
    int photos = 100000;
    std::size_t size = 16 * 1024;
    int rate = 100;
    int stretch = 2000;
    int every = 10000;
    int idle = 30;
    bool window = false;
    if (!bench::ReadOptions(argc, argv, "korvalo-bench-soak",
                            {{"--photos", "N", &photos},
                             {"--size", "BYTES", &size},
                             {"--rate", "PHOTOS_PER_SECOND", &rate},
                             {"--stretch", "N", &stretch},
                             {"--every", "N", &every},
                             {"--idle", "SECONDS", &idle},
                             {"--window", nullptr, &window}}))
        return 2;
    const std::string command = bench::CommandText({argv, argv + argc});

    photo::Description description = photo::CameraPhoto();
    description.fileSize = size;
    const std::vector<std::uint8_t> bytes = photo::Build(description);
    const std::vector<std::uint8_t> tail = AfterExif(bytes);
    if (tail.empty()) {
        std::fprintf(stderr, "the photo made for the soak has no Exif segment after its start marker\n");
        return 1;
    }

    bench::Session session("korvalo-bench-soak", bench::SessionMode{ReceiverHz, !window});
    if (!session.Start(bytes, true))
        return 1;
    bench::Child& korvalo = session.Program();
    const std::size_t probes = session.Tagged().Count();
    const long residentStart = bench::ProcField(korvalo.pid, "VmRSS:");
    const Descriptors descriptorsStart = KeptDescriptorsOf(korvalo.pid);
    std::printf("%s\n", command.c_str());
    std::printf("%d photos of %zu bytes into korvalo %s on a replayed receiver at %d Hz: stretches of %d at %d a "
                "second, each followed by a burst of %d saved back to back\n",
                photos, bytes.size(), window ? "--start (its window offscreen)" : "--headless", ReceiverHz, stretch, rate,
                stretch);
    std::printf("at the start:       resident %ld kB\n", residentStart);
    std::fflush(stdout);

    Progress progress(session, probes, every, residentStart);
    const Clock::time_point start = Clock::now();
    bool flowing = true;
    for (int i = 0; i < photos && flowing;) {
        // The steady stretch: one photo every 1/rate seconds, on a schedule that does not drift.
        const Clock::time_point stretchStart = Clock::now();
        const int steadyEnd = std::min(photos, i + stretch);
        for (int n = 0; i < steadyEnd; ++i, ++n) {
            std::this_thread::sleep_until(stretchStart + std::chrono::microseconds(1000000LL * n / rate));
            bench::SavePhoto(session.Source() / PhotoName(i), bytes);
            progress.Check();
        }
        // The burst, then the time the program needs to take it all up.
        const int burstEnd = std::min(photos, i + stretch);
        for (; i < burstEnd; ++i)
            bench::SavePhoto(session.Source() / PhotoName(i), bytes);
        flowing = progress.WaitFor(i);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    // Idle: the receiver still sending, no photo coming.
    std::this_thread::sleep_for(std::chrono::seconds(idle));
    progress.Check();
    const long residentEnd = bench::ProcField(korvalo.pid, "VmRSS:");
    const long peak = bench::ProcField(korvalo.pid, "VmHWM:");
    const Descriptors descriptorsEnd = KeptDescriptorsOf(korvalo.pid);
    const bool stillRunning = korvalo.Alive();

    int lost = 0;
    for (int i = 0; i < photos; ++i) {
        const std::string name = PhotoName(i);
        lost += WholeCopy(session.Destination() / name, bytes.size(), tail) && (window || session.Written().Has(name)) ? 0 : 1;
    }

    std::printf("idle %d s at the end: resident %ld kB (%+ld kB against the start; goal within 5120), peak %ld kB\n",
                idle, residentEnd, residentEnd - residentStart, peak);
    std::printf("descriptors open: %ld at the start, %ld at the end; besides the threads' wake-ups %ld and %ld (goal no "
                "more; threads %ld and %ld)\n",
                descriptorsStart.open, descriptorsEnd.open, descriptorsStart.Others(), descriptorsEnd.Others(),
                descriptorsStart.threads, descriptorsEnd.threads);
    std::printf("photos lost (no whole tagged copy or no line): %d of %d (goal 0); %.0f s, %.1f photos a second\n",
                lost, photos, seconds, photos / seconds);
    if (!window) {
        std::printf("other lines of the program: %zu (the start line and the fix's among them)\n",
                    session.Written().Others());
        for (const std::string& line : session.Written().FirstOthers())
            std::printf("  %s\n", line.c_str());
    }
    if (!stillRunning)
        std::printf("korvalo ended during the run\n");
    return stillRunning && lost == 0 && descriptorsEnd.Others() <= descriptorsStart.Others() &&
                   descriptorsEnd.wakeUps <= descriptorsEnd.threads + 1
               ? 0
               : 1;
}
