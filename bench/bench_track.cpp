// SPDX-License-Identifier: GPL-3.0-or-later
// korvalo-tag --track against exiftool's geotag option on the same day-long track and the same
// photos: 1,000 photos taken over a day by a camera 97 s slow, an 86,400-point GPX track.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/driver/bench_driver.h"
#include "tools/korvalo-make-photo/photo_builder.h"
#include "track/utc_time.h"

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::CommandText;

// The offset "+97" is written out in both command lines in main, so a change here has to be made
// there too.
constexpr int kSlowCameraSeconds = 97;
const char kDay[] = "2024-05-17T00:00:00Z";

UtcMillis DayStart()
{
    UtcMillis moment = 0;
    return ParseIsoTime(kDay, sizeof kDay - 1, &moment) ? moment : 0;
}

// One point a second along a slow loop around a town, elevation rising and falling.
bool WriteTrack(const fs::path& path, int points)
{
    // Write errors stay set in the stream, so the single test at the end covers every line.
    std::ofstream out(path);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\" "
           "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><trkseg>\n";
    char line[200];
    char time[kIsoTimeCapacity];
    for (int i = 0; i < points; ++i) {
        // 2 * M_PI makes this a floating-point division, so the angle runs through one full circle
        // over the track. The elevation uses three times the angle: it rises and falls three
        // times, between 490 and 550 m.
        const double angle = 2 * M_PI * i / points;
        FormatIsoTime(DayStart() + i * kMillisPerSecond, time);
        std::snprintf(line, sizeof line, "<trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele><time>%s</time></trkpt>\n",
                      48.137 + 0.05 * std::sin(angle), 11.575 + 0.08 * std::cos(angle), 520 + 30 * std::sin(3 * angle),
                      time);
        out << line;
    }
    out << "</trkseg></trk>\n</gpx>\n";
    return static_cast<bool>(out);
}

bool WritePhotos(const fs::path& folder, int photos, int points, std::size_t size, std::vector<std::string>* paths)
{
    fs::create_directory(folder);
    // The photo times stay inside the track. With 1,000 photos and 86,400 points, photo 0 is taken
    // at second 1, photo 500 at second 43,200 and photo 999 at second 86,312. The product is
    // formed in long long, so large options do not overflow an int.
    for (int i = 0; i < photos; ++i) {
        // Spread over the track, each off the whole second by a different part of it.
        const UtcMillis utc = DayStart() + (static_cast<long long>(points - 2) * i / photos + 1) * kMillisPerSecond;
        char time[kIsoTimeCapacity];
        // The slow camera stamps an earlier time than the true one: the first photo, taken at
        // 00:00:01, says 23:58:24 of the day before.
        FormatIsoTime(utc - kSlowCameraSeconds * kMillisPerSecond, time);
        // Exif writes dates with colons and a blank. The first 19 characters leave out what
        // follows the seconds, and "2024-05-16T23:58:24" becomes "2024:05:16 23:58:24".
        std::string exifTime(time, 19);
        exifTime[4] = exifTime[7] = ':';
        exifTime[10] = ' ';
        photo::Description d = photo::CameraPhoto();
        d.fileSize = size;
        // 0x9003 is DateTimeOriginal, the time exiftool is told to use below. The field is
        // replaced in place, so the others keep their order.
        for (photo::Field& f : d.exif)
            if (f.tag == 0x9003)
                f = photo::Ascii(0x9003, exifTime);
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", i + 1);
        // Kept in the order of i, because main picks photos for the comparison by their index.
        paths->push_back((folder / name).string());
        if (!photo::WriteFile(paths->back(), photo::Build(d)))
            return false;
    }
    return true;
}

// Wall time of the whole command, including the start of its process. The result goes to *ok, so a
// failed run still gives a time to print.
double Seconds(const std::vector<std::string>& command, bool* ok)
{
    const auto start = Clock::now();
    *ok = bench::Run(command);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// directory_iterator throws when the folder does not exist. main creates the korvalo folder
// beforehand and tests for the exiftool one before it calls this.
std::size_t FilesIn(const fs::path& folder)
{
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        count += entry.is_regular_file() ? 1 : 0;
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    int photos = 1000;
    int points = 86400;
    std::size_t size = 256 * 1024;
    if (!bench::ReadOptions(argc, argv, "korvalo-bench-track",
                            {{"--photos", "N", &photos}, {"--points", "N", &points}, {"--size", "BYTES", &size}}))
        return 2;
    const bench::TempFolder temp("korvalo-bench-track");
    if (!temp.Ok())
        return 1;
    const fs::path& dir = temp.Path();
    std::vector<std::string> sources;
    if (!WriteTrack(dir / "day.gpx", points) || !WritePhotos(dir / "photos", photos, points, size, &sources)) {
        std::fprintf(stderr, "cannot write the track or the photos under %s\n", dir.c_str());
        return 1;
    }
    std::printf("%d photos of %zu bytes, a track of %d points (%ju bytes)\n", photos, size, points,
                static_cast<std::uintmax_t>(fs::file_size(dir / "day.gpx")));

    // The tool is taken from the folder of the running bench, whatever the current directory is,
    // so the two come from the same build folder.
    const fs::path tool = fs::read_symlink("/proc/self/exe").parent_path() / "korvalo-tag";
    fs::create_directory(dir / "korvalo");
    std::vector<std::string> ours = {tool.string(), "--track", (dir / "day.gpx").string(), "--offset", "+97"};
    ours.insert(ours.end(), sources.begin(), sources.end());
    // The destination folder has to be the last argument, after all the photos.
    ours.push_back((dir / "korvalo").string());
    // "+00:00" makes exiftool read the camera's time as UTC instead of local time, and -geosync
    // applies the same 97 s as --offset does above. The slash after the folder name tells it that
    // -o names a folder.
    const std::vector<std::string> exiftool = {"exiftool", "-q", "-q", "-geotag", (dir / "day.gpx").string(),
                                               "-geotime<${DateTimeOriginal}+00:00", "-geosync=+97",
                                               "-o", (dir / "exiftool").string() + "/", (dir / "photos").string()};
    bool oursOk = false;
    bool theirsOk = false;
    const double t = Seconds(ours, &oursOk);
    const double e = Seconds(exiftool, &theirsOk);
    std::printf("  korvalo-tag --track ... (%d photos)\n    %.3f s, %s, %zu copies\n", photos, t,
                oursOk ? "every photo written" : "failed", FilesIn(dir / "korvalo"));
    // The first eight words end with -o, which leaves the two folder paths out of the printed
    // command. An argument added to the list changes what this count cuts off.
    std::printf("  %s\n    %.3f s, %s, %zu copies\n", CommandText({exiftool.begin(), exiftool.begin() + 8}).c_str(), e,
                theirsOk ? "exit 0" : "failed", fs::exists(dir / "exiftool") ? FilesIn(dir / "exiftool") : 0);
    // The same positions from both, read back by exiftool from a few of the copies.
    for (const int i : {0, photos / 2, photos - 1}) {
        const std::string name = fs::path(sources[static_cast<std::size_t>(i)]).filename().string();
        for (const char* folder : {"korvalo", "exiftool"}) {
            // -n gives plain decimal degrees and -s3 the bare value, so the two lines for a photo
            // can be compared by eye. The code does not compare them.
            bench::Child reading({"exiftool", "-n", "-s3", "-GPSPosition", (dir / folder / name).string()}, true);
            char position[128] = "";
            // A copy without a position gives no output; the text put in its place keeps the
            // newline that the format below relies on.
            if (std::fgets(position, sizeof position, reading.output) == nullptr)
                std::snprintf(position, sizeof position, "no position\n");
            std::printf("  %s/%s: %s", folder, name.c_str(), position);
        }
    }
    std::printf("  korvalo-tag --track / exiftool -geotag = %.3f (goal <= 0.1)\n", t / e);
    // The exit code depends on the two commands alone; neither the ratio nor the positions printed
    // above change it.
    return oursOk && theirsOk ? 0 : 1;
}
