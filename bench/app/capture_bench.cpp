// SPDX-License-Identifier: GPL-3.0-or-later
// The running program on a replayed receiver: how long a photo closed in the source folder takes to
// come out tagged in the destination folder, how many photos it handles a second and whether it
// loses any, against the in-process write of one photo; its peak resident set, and its CPU use while
// idle with the receiver sending once a second.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/driver/bench_driver.h"
#include "geotag/exif_gps_writer.h"
#include "tools/korvalo-make-photo/photo_builder.h"


namespace {

namespace fs = std::filesystem;
using bench::Clock;

// A floating-point duration, so fractions of a millisecond are kept.
double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes the samples by value, since sorting would otherwise reorder the caller's list. The rank is
// rounded to the nearest sample: for 200 samples and p = 0.95, 0.95 * 199 + 0.5 = 189.55 gives
// index 189. The check for an empty list has to come first, because size() - 1 would wrap around.
double Percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const std::size_t at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(at, samples.size() - 1)];
}

// latencies holds just the photos that came out; the others are counted in lost, so the two
// together make up all the photos saved.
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
    // Lost photos are taken off before dividing, so the rate counts tagged copies, not saved
    // files.
    std::printf("  %.1f photos per second, %d of %d photos lost (goal 0)\n",
                static_cast<double>(photos - run.lost) / run.seconds, run.lost, photos);
}

} // namespace

int main(int argc, char** argv)
{
    int photos = 200;
    std::size_t size = 3 * 1024 * 1024;
    int idleSeconds = 20;
    if (!bench::ReadOptions(argc, argv, "korvalo-bench-capture",
                            {{"--photos", "N", &photos}, {"--size", "BYTES", &size}, {"--idle-seconds", "S", &idleSeconds}}))
        return 2;
    const std::string command = bench::CommandText({argv, argv + argc});

    photo::Description description = photo::CameraPhoto();
    description.fileSize = size;
    const std::vector<std::uint8_t> bytes = photo::Build(description);

    bench::Session session("korvalo-bench-capture");
    if (!session.Start(bytes, false))
        return 1;
    const fs::path root = session.Root();
    const fs::path source = session.Source();
    const fs::path destination = session.Destination();
    bench::CloseWatch& tagged = session.Tagged();
    bench::Child& korvalo = session.Program();
    // A place for the in-process writes, apart from the source and destination folders, so that
    // they do not mix with the photos of the running program.
    fs::create_directory(root / "scratch");

    std::printf("%s\n", command.c_str());
    std::printf("photo: %zu bytes; korvalo --start on a replayed receiver (1 Hz), offscreen window\n", bytes.size());

    const long clockTicks = sysconf(_SC_CLK_TCK);
    // The idle stretch is measured before the first photo is saved, so no tagging work gets into
    // it. The difference of two readings leaves out the CPU time of the program's start.
    const long idleStart = bench::CpuTicks(korvalo.pid);
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const long idleTicks = bench::CpuTicks(korvalo.pid) - idleStart;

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
    // An odd number of rounds makes the median a middle sample: 0.5 * 20 + 0.5 gives index 10 of 0
    // to 20.
    for (int round = 0; round < 21; ++round) {
        // A new file each round, as the program writes one for every photo.
        const fs::path tagged = root / "scratch" / ("tagged_" + std::to_string(round) + ".jpg");
        // Within this loop, tagged is the path of the copy and hides the CloseWatch of the same
        // name.
        const std::u16string to = tagged.u16string();
        const Clock::time_point start = Clock::now();
        if (GeotagWriter.Write(from.c_str(), to.c_str(), fix) != 1) {
            std::fprintf(stderr, "the writer refused the photo\n");
            return 1;
        }
        // The clock is read before the copy is removed, so the removal is not part of the sample.
        inProcess.push_back(Milliseconds(Clock::now() - start));
        fs::remove(tagged);
    }
    const double writeMs = Percentile(inProcess, 0.5);

    // One after another, each saved once the one before has come out.
    Run paced;
    const Clock::time_point pacedStart = Clock::now();
    for (int i = 0; i < photos; ++i) {
        const std::string name = "PACED_" + std::to_string(i) + ".JPG";
        // The latency runs from the moment the photo was closed, so the time taken to write it
        // into the source folder does not count.
        const Clock::time_point closed = bench::SavePhoto(source / name, bytes);
        Clock::time_point done;
        // Each photo has ten seconds from its own closing. One that does not come out adds that
        // wait to paced.seconds and so lowers the rate as well.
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
    // Index i belongs to BURST_i, which lets the second loop pair each copy with the time its
    // photo was closed.
    std::vector<Clock::time_point> closedAt;
    const Clock::time_point burstStart = Clock::now();
    for (int i = 0; i < photos; ++i)
        closedAt.push_back(bench::SavePhoto(source / ("BURST_" + std::to_string(i) + ".JPG"), bytes));
    Clock::time_point last = burstStart;
    // One deadline for the whole burst, a minute after the last photo was closed. Photos queued
    // early are therefore not counted as lost just for waiting behind others.
    const Clock::time_point burstDeadline = closedAt.back() + std::chrono::seconds(60);
    for (int i = 0; i < photos; ++i) {
        Clock::time_point done;
        if (tagged.WaitFor("BURST_" + std::to_string(i) + ".JPG", burstDeadline, &done)) {
            burst.latencies.push_back(Milliseconds(done - closedAt[static_cast<std::size_t>(i)]));
            // The copies need not finish in the order they are waited for, so the latest time is
            // kept. The burst ends with that copy, and waiting for a lost photo does not lengthen
            // it.
            last = std::max(last, done);
        } else {
            ++burst.lost;
        }
    }
    burst.seconds = std::chrono::duration<double>(last - burstStart).count();

    // The kernel's high-water mark of resident memory, read after both loads so that it covers
    // them, and while the process is still there to be read.
    const long peakKb = bench::ProcField(korvalo.pid, "VmHWM:");
    const bool stillRunning = korvalo.Alive();

    std::printf("in-process ExifGpsWriter::Write of one photo: median %.2f ms (21 rounds)\n", writeMs);
    Report("one after another:", paced, photos);
    std::printf("  median / in-process write = %.2f (goal <= 3)\n", Percentile(paced.latencies, 0.5) / writeMs);
    Report("back to back (burst):", burst, photos);
    std::printf("peak resident set (VmHWM): %ld kB\n", peakKb);
    // Ticks become seconds of CPU time, then a share of the idle time: 10 ticks at 100 per second
    // over 20 s are 0.1 s, or 0.5 %.
    std::printf("CPU while idle, receiver at 1 Hz, %d s: %.3f %% of a core (goal < 1 %%)\n", idleSeconds,
                100.0 * static_cast<double>(idleTicks) / static_cast<double>(clockTicks) / idleSeconds);
    if (!stillRunning)
        std::printf("korvalo ended during the run\n");
    // The exit code tells whether the program survived; lost photos and missed goals show in the
    // printed figures alone.
    return stillRunning ? 0 : 1;
}
