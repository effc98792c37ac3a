// SPDX-License-Identifier: GPL-3.0-or-later
// The writer against a plain copy of the same 3 MB photo: in-process (ExifGpsWriter::Write against
// std::filesystem::copy_file), as whole processes (korvalo-tag against cp, a copy flushed with dd
// conv=fdatasync, and exiv2), and a batch of 200 such photos into a folder (korvalo-tag against cp
// and sync -f). Every command writes new files: what a round wrote goes before the next one, and
// the disk is flushed before each command, outside its timing.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/driver/bench_driver.h"
#include "geotag/exif_gps_writer.h"
#include "tools/korvalo-make-photo/photo_builder.h"


namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::CommandText;
using bench::Run;

// Builds one photo in a temporary folder, then times tagging it against copying it, first inside
// this process, then as spawned programs, then as spawned programs given many photos. Each timed
// step appends one wall-clock sample to a vector, and the report prints medians and their ratio.
// The steps are closures whose order changes from round to round, and where files are removed and
// flushed first, that happens in the closure but before its clock starts. The process parts need
// korvalo-tag in this executable's own folder and are skipped without it. A failed command ends
// the program before its part prints a ratio.
const char kSentence[] = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";

// Takes the samples by value, so sorting leaves the caller's vector in the order of the rounds. At
// least one sample is required, since n = 0 would index before the start; ReadOptions keeps the
// round counts at 1 or more. With 41 samples the result is samples[20], with 6 it is the mean of
// samples[2] and samples[3].
double Median(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

// Whatever work returns is dropped, so the closures passed in store their result in a captured
// variable such as ok.
template <typename Work>
double Milliseconds(Work work)
{
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The writer takes its paths as UTF-16 pointers. The caller has to keep the returned string alive
// for as long as it uses c_str().
std::u16string Wide(const fs::path& path)
{
    return path.u16string();
}

// The same position and altitude as in kSentence, so that the in-process runs and the korvalo-tag
// runs write the same fix. The values stay as NMEA text, degrees and minutes run together:
// 4807.038 is 48 degrees 7.038 minutes.
GpsFix BenchFix()
{
    GpsFix fix{};
    fix.latitudeRef = 'N';
    std::strcpy(fix.latitude, "4807.038");
    fix.longitudeRef = 'E';
    std::strcpy(fix.longitude, "01131.000");
    std::strcpy(fix.altitude, "545.4");
    return fix;
}

// Alternating which goes first, so that neither always follows the other's writes.
void Alternate(int rounds, const std::function<void()>& first, const std::function<void()>& second)
{
    // Three rounds run as first second, second first, first second. Both closures run exactly once
    // a round, so their sample vectors end up equally long.
    for (int r = 0; r < rounds; ++r) {
        (r % 2 == 0 ? first : second)();
        (r % 2 == 0 ? second : first)();
    }
}

void InProcess(const fs::path& source, const fs::path& dir, int rounds)
{
    const GpsFix fix = BenchFix();
    // Converted once, before the rounds, so that the conversion is no part of the measured time.
    const std::u16string from = Wide(source);
    const std::u16string to = Wide(dir / "tagged.jpg");
    std::vector<double> tag;
    std::vector<double> copy;
    const auto tagOnce = [&] {
        tag.push_back(Milliseconds([&] {
            // A refused photo ends the program at once, because the time of a refusal would
            // otherwise enter the median as if it were a write.
            if (!GeotagWriter.Write(from.c_str(), to.c_str(), fix)) {
                std::fprintf(stderr, "the writer refused the photo\n");
                std::exit(1);
            }
        }));
    };
    // From the second round on copied.jpg already exists, and without overwrite_existing copy_file
    // would throw.
    const auto copyOnce = [&] {
        copy.push_back(Milliseconds([&] { fs::copy_file(source, dir / "copied.jpg", fs::copy_options::overwrite_existing); }));
    };
    Alternate(rounds, tagOnce, copyOnce);
    const double t = Median(tag);
    const double c = Median(copy);
    std::printf("in-process, %d rounds: ExifGpsWriter::Write %.3f ms, std::filesystem::copy_file %.3f ms, "
                "ratio %.2f (goal <= 1.2)\n",
                rounds, t, c, t / c);
}

void WholeProcess(const fs::path& source, const fs::path& dir, const fs::path& tagTool, int rounds)
{
    // The argument vectors are built once, outside the timing, and are also what the report prints
    // through CommandText.
    const std::vector<std::string> tag = {tagTool.string(), "--gga", kSentence, source.string(),
                                          (dir / "tagged.jpg").string()};
    const std::vector<std::string> cp = {"cp", source.string(), (dir / "copied.jpg").string()};
    // The writer flushes each copy to disk before it takes the photo's name; so does this copy.
    const std::vector<std::string> durable = {"dd", "if=" + source.string(), "of=" + (dir / "flushed.jpg").string(),
                                              "bs=1M", "conv=fdatasync", "status=none"};
    const fs::path edited = dir / "edited.jpg";
    // The position of kSentence in the rationals that Exif uses: 0.038 minutes are 2.28 seconds,
    // hence 228/100, and 545.4 m is 54540/100. Each -M argument is one element with its spaces
    // inside; no shell splits it.
    const std::vector<std::string> exiv2 = {"exiv2",
                                            "-Mset Exif.GPSInfo.GPSVersionID 2 2 0 0",
                                            "-Mset Exif.GPSInfo.GPSLatitudeRef N",
                                            "-Mset Exif.GPSInfo.GPSLatitude 48/1 7/1 228/100",
                                            "-Mset Exif.GPSInfo.GPSLongitudeRef E",
                                            "-Mset Exif.GPSInfo.GPSLongitude 11/1 31/1 0/100",
                                            "-Mset Exif.GPSInfo.GPSAltitudeRef 0",
                                            "-Mset Exif.GPSInfo.GPSAltitude 54540/100",
                                            edited.string()};
    // False when exiv2 cannot be started. exiv2Times then stays empty, so its median may be taken
    // only under this flag.
    const bool haveExiv2 = Run({"exiv2", "--version"});
    std::vector<double> tagTimes;
    std::vector<double> cpTimes;
    std::vector<double> durableTimes;
    std::vector<double> exiv2Times;
    bool ok = true;
    // What the command before left unflushed would otherwise be flushed with this one's copy (the
    // file system's journal commits it too): it goes to disk first, outside the timing.
    const auto fresh = [&](const char* name) {
        fs::remove(dir / name);
        ::sync();
    };
    // An initializer_list has no operator[], hence begin()[...] below. Its array lives as long as
    // steps does.
    const auto steps = {
        std::function<void()>([&] {
            fresh("tagged.jpg");
            // Run stands before ok, so the command runs even after an earlier failure, and ok
            // never turns true again.
            tagTimes.push_back(Milliseconds([&] { ok = Run(tag) && ok; }));
        }),
        std::function<void()>([&] {
            fresh("copied.jpg");
            cpTimes.push_back(Milliseconds([&] { ok = Run(cp) && ok; }));
        }),
        std::function<void()>([&] {
            fresh("flushed.jpg");
            durableTimes.push_back(Milliseconds([&] { ok = Run(durable) && ok; }));
        }),
        std::function<void()>([&] {
            // The step keeps its place in the rotation but adds no sample.
            if (!haveExiv2)
                return;
            // exiv2 edits in place, so each run starts from a fresh copy made outside the timing.
            fs::copy_file(source, edited, fs::copy_options::overwrite_existing);
            ::sync();
            exiv2Times.push_back(Milliseconds([&] { ok = Run(exiv2) && ok; }));
        }),
    };
    // The order rotates from round to round, so that no command always follows another's writes.
    for (int r = 0; r < rounds; ++r) {
        // With four steps, round 0 runs 0 1 2 3 and round 1 runs 1 2 3 0, so in round 1 cp comes
        // right after exiv2 instead of after korvalo-tag.
        for (std::size_t i = 0; i < steps.size(); ++i)
            steps.begin()[(i + static_cast<std::size_t>(r)) % steps.size()]();
        // Looked at once a round, after all steps have run; the round number in the message counts
        // from 0.
        if (!ok) {
            std::fprintf(stderr, "a command failed in round %d\n", r);
            std::exit(1);
        }
    }
    const double t = Median(tagTimes);
    const double c = Median(cpTimes);
    std::printf("whole process, %d rounds:\n  %s\n    %.3f ms\n  %s\n    %.3f ms\n", rounds, CommandText(tag).c_str(), t,
                CommandText(cp).c_str(), c);
    std::printf("  korvalo-tag / cp = %.2f (goal <= 1.1)\n", t / c);
    const double d = Median(durableTimes);
    std::printf("  %s\n    %.3f ms\n  korvalo-tag / the copy flushed to disk = %.2f (goal <= 1.1)\n",
                CommandText(durable).c_str(), d, t / d);
    if (haveExiv2) {
        const double e = Median(exiv2Times);
        std::printf("  %s\n    %.3f ms\n  korvalo-tag / exiv2 = %.2f (goal <= 0.33)\n", CommandText(exiv2).c_str(), e, t / e);
    } else {
        std::printf("  exiv2 not found: its comparison is skipped\n");
    }
}

// korvalo-tag with many photos into a folder flushes them together; the reference copies them and
// flushes the folder's file system once.
void Batch(const fs::path& source, const fs::path& dir, const fs::path& tagTool, int photos, int rounds)
{
    const fs::path in = dir / "batch";
    fs::create_directory(in);
    std::vector<std::string> names;
    // 200 photos become IMG_1000.JPG to IMG_1199.JPG. The names must differ, as all copies land in
    // one folder.
    for (int i = 0; i < photos; ++i) {
        const fs::path photo = in / ("IMG_" + std::to_string(1000 + i) + ".JPG");
        fs::copy_file(source, photo, fs::copy_options::overwrite_existing);
        names.push_back(photo.string());
    }
    const fs::path tagged = dir / "batch-tagged";
    const fs::path copied = dir / "batch-copied";
    // Options first, then every photo, and the folder as the last argument.
    std::vector<std::string> tag = {tagTool.string(), "--gga", kSentence};
    tag.insert(tag.end(), names.begin(), names.end());
    tag.push_back(tagged.string());
    std::vector<std::string> cp = {"cp"};
    cp.insert(cp.end(), names.begin(), names.end());
    cp.push_back(copied.string());
    const std::vector<std::string> sync = {"sync", "-f", copied.string()};
    std::vector<double> tagTimes;
    std::vector<double> cpTimes;
    bool ok = true;
    // remove_all on a missing folder does nothing, so the first round needs no special case. The
    // folder has to exist again before the command, since cp with several sources wants a
    // directory as its last argument.
    const auto emptyFolder = [](const fs::path& folder) {
        fs::remove_all(folder);
        fs::create_directory(folder);
        ::sync();
    };
    const auto tagOnce = [&] {
        emptyFolder(tagged);
        tagTimes.push_back(Milliseconds([&] { ok = Run(tag) && ok; }));
    };
    const auto copyOnce = [&] {
        emptyFolder(copied);
        // Copy and flush are one sample, because the reference is finished only when its files are
        // on disk. sync is left out when cp failed.
        cpTimes.push_back(Milliseconds([&] { ok = Run(cp) && Run(sync) && ok; }));
    };
    Alternate(rounds, tagOnce, copyOnce);
    // The folders go before ok is looked at, so they are removed after a failed command too.
    fs::remove_all(tagged);
    fs::remove_all(copied);
    fs::remove_all(in);
    if (!ok) {
        std::fprintf(stderr, "a batch command failed\n");
        std::exit(1);
    }
    const double t = Median(tagTimes);
    const double c = Median(cpTimes);
    std::printf("batch of %d photos into a folder, %d rounds:\n  korvalo-tag --gga ... %d photos FOLDER\n    %.1f ms\n"
                "  cp %d photos FOLDER && sync -f FOLDER\n    %.1f ms\n  korvalo-tag / cp and sync = %.2f (goal <= 1.1)\n",
                photos, rounds, photos, t, photos, c, t / c);
}

} // namespace

int main(int argc, char** argv)
{
    // An odd count makes the median a measured sample; the 6 batch rounds average the two middle
    // ones and let each side go first three times.
    int rounds = 41;
    int batchRounds = 6;
    int batchPhotos = 200;
    std::size_t size = 3 * 1024 * 1024;
    // Wrong options exit with 2, failures later on with 1.
    if (!bench::ReadOptions(argc, argv, "korvalo-bench-writer",
                            {{"--rounds", "N", &rounds},
                             {"--size", "BYTES", &size},
                             {"--batch-rounds", "N", &batchRounds},
                             {"--batch-photos", "N", &batchPhotos}}))
        return 2;
    // Lives until main returns, and its destructor then removes the photo and everything the
    // rounds wrote.
    const bench::TempFolder temp("korvalo-bench");
    if (!temp.Ok())
        return 1;
    const fs::path& dir = temp.Path();
    const fs::path source = dir / "photo.jpg";
    photo::Description description = photo::CameraPhoto();
    description.fileSize = size;
    if (!photo::WriteFile(source.string(), photo::Build(description))) {
        std::fprintf(stderr, "cannot write %s\n", source.c_str());
        return 1;
    }
    // The size is read back from the file rather than taken from the option, so the report shows
    // what was really measured.
    std::printf("photo: %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(source)));
    InProcess(source, dir, rounds);
    // The link gives the path of the running executable, so the tool is found whatever the working
    // directory is.
    const fs::path tagTool = fs::read_symlink("/proc/self/exe").parent_path() / "korvalo-tag";
    if (fs::exists(tagTool)) {
        // InProcess leaves tagged.jpg and copied.jpg behind; the steps here remove them before
        // their first timed command.
        WholeProcess(source, dir, tagTool, rounds);
        Batch(source, dir, tagTool, batchPhotos, batchRounds);
    } else
        std::printf("%s not built: the whole-process comparison is skipped\n", tagTool.c_str());
    return 0;
}
