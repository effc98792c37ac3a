// SPDX-License-Identifier: GPL-3.0-or-later
// A long burst against the running program: photos of a camera's size saved one after another into
// the source folder while the receiver sends once a second. Every photo must come out tagged with the
// receiver's fix (as exiftool reads it) and as long as every other copy of it, none may be lost, and the program's
// memory must stay flat: its resident set is sampled as the photos come out.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/driver/bench_driver.h"
#include "tools/korvalo-make-photo/photo_builder.h"


namespace {

namespace fs = std::filesystem;
using bench::Clock;

// The replay's built-in walk: 47°23.4210' N to 47°23.4310', 8°32.5100' E to 8°32.5240', 412 to 414 m.
constexpr double WalkLatitude = 47 + 23.4260 / 60;
constexpr double WalkLongitude = 8 + 32.5170 / 60;
constexpr double WalkAltitude = 413;

// After this long without one more photo coming out, the rest count as lost.
constexpr auto Stall = std::chrono::seconds(60);

struct Tag {
    double latitude = NAN;
    double longitude = NAN;
    double altitude = NAN;
};

// The GPS position of every photo in folder as exiftool reads it, in one run.
std::map<std::string, Tag> ReadTags(const fs::path& folder)
{
    std::map<std::string, Tag> tags;
    const std::string command = "exiftool -q -fast -T -n -FileName -GPSLatitude -GPSLongitude -GPSAltitude '" +
                                folder.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return tags;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string name;
        std::string value[3];
        std::getline(fields, name, '\t');
        for (std::string& v : value)
            std::getline(fields, v, '\t');
        // exiftool writes "-" for a tag the photo does not have.
        const auto number = [](const std::string& text) {
            return text.empty() || text == "-" ? NAN : std::atof(text.c_str());
        };
        tags[name] = Tag{number(value[0]), number(value[1]), number(value[2])};
    }
    pclose(pipe);
    return tags;
}

bool WalkFix(const Tag& tag)
{
    return std::fabs(tag.latitude - WalkLatitude) < 0.001 && std::fabs(tag.longitude - WalkLongitude) < 0.001 &&
           std::fabs(tag.altitude - WalkAltitude) <= 1.0;
}

std::string PhotoName(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
    return name;
}

} // namespace

int main(int argc, char** argv)
{
    int photos = 1000;
    std::size_t size = 3 * 1024 * 1024;
    if (!bench::ReadOptions(argc, argv, "korvalo-bench-load", {{"--photos", "N", &photos}, {"--size", "BYTES", &size}}))
        return 2;
    const std::string command = bench::CommandText({argv, argv + argc});

    photo::Description description = photo::CameraPhoto();
    description.fileSize = size;
    const std::vector<std::uint8_t> bytes = photo::Build(description);

    bench::Session session("korvalo-bench-load");
    if (!session.Start(bytes, true))
        return 1;
    const fs::path source = session.Source();
    const fs::path destination = session.Destination();
    bench::CloseWatch& tagged = session.Tagged();
    bench::Child& korvalo = session.Program();
    const std::size_t probes = tagged.Count();
    const long peakBefore = bench::ProcField(korvalo.pid, "VmHWM:");
    const long residentBefore = bench::ProcField(korvalo.pid, "VmRSS:");

    // One after another, as fast as the disk takes them; the program's queue takes up the difference.
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < photos; ++i)
        bench::SavePhoto(source / PhotoName(i), bytes);
    const double savingSeconds = std::chrono::duration<double>(Clock::now() - start).count();

    // The resident set each time another tenth of the photos has come out.
    std::vector<long> resident;
    const std::size_t step = std::max(1, photos / 10);
    std::size_t done = 0;
    Clock::time_point lastProgress = Clock::now();
    while (done < static_cast<std::size_t>(photos) && Clock::now() - lastProgress < Stall) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::size_t now = tagged.Count() - probes;
        if (now != done)
            lastProgress = Clock::now();
        for (std::size_t mark = (done / step + 1) * step; mark <= now; mark += step)
            resident.push_back(bench::ProcField(korvalo.pid, "VmRSS:"));
        done = now;
    }
    const double seconds = std::chrono::duration<double>(lastProgress - start).count();
    const long peakAfter = bench::ProcField(korvalo.pid, "VmHWM:");
    const long residentAfter = bench::ProcField(korvalo.pid, "VmRSS:");
    const bool stillRunning = korvalo.Alive();

    // Each photo: there, longer than its source and as long as every other copy of the same photo,
    // with the fix; its source as it was saved.
    const std::map<std::string, Tag> tags = ReadTags(destination);
    int lost = 0;
    int wrongSize = 0;
    int withoutFix = 0;
    int sourceChanged = 0;
    std::uintmax_t copySize = 0;
    for (int i = 0; i < photos; ++i) {
        const std::string name = PhotoName(i);
        std::error_code error;
        const auto written = fs::file_size(destination / name, error);
        if (error) {
            ++lost;
            continue;
        }
        if (copySize == 0)
            copySize = written;
        wrongSize += written == copySize && written > bytes.size() ? 0 : 1;
        const auto tag = tags.find(name);
        withoutFix += tag != tags.end() && WalkFix(tag->second) ? 0 : 1;
        std::ifstream saved(source / name, std::ios::binary);
        const std::vector<std::uint8_t> now{std::istreambuf_iterator<char>(saved), std::istreambuf_iterator<char>()};
        sourceChanged += now == bytes ? 0 : 1;
    }

    std::printf("%s\n", command.c_str());
    std::printf("%d photos of %zu bytes saved one after another in %.1f s; korvalo --start on a replayed "
                "receiver (1 Hz), offscreen window\n",
                photos, bytes.size(), savingSeconds);
    std::printf("all out %.1f s after the first was saved: %.1f photos per second\n", seconds,
                static_cast<double>(photos - lost) / seconds);
    std::printf("lost %d, wrong size %d, without the receiver's fix %d, source changed %d (goal 0 each)\n", lost,
                wrongSize, withoutFix, sourceChanged);
    std::printf("peak resident set (VmHWM): %ld kB before, %ld kB after (%+ld kB)\n", peakBefore, peakAfter,
                peakAfter - peakBefore);
    std::printf("resident set (VmRSS): %ld kB before, %ld kB after (%+ld kB); at each tenth:", residentBefore,
                residentAfter, residentAfter - residentBefore);
    for (long kb : resident)
        std::printf(" %ld", kb);
    std::printf("\n");
    if (!stillRunning)
        std::printf("korvalo ended during the run\n");
    return stillRunning && lost + wrongSize + withoutFix + sourceChanged == 0 ? 0 : 1;
}
