// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/geotag/geotag_test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "geotag/exif_gps_writer.h"
#include "settings/app_config.h"

// Gives the geotag tests their file access, sample fixes, writer calls and child processes. The
// fixes build on each other: MakeFix fills the text fields, ReferenceFix calls it with one
// position, and DetailedFixes varies copies of that. WritePhoto and RunProgram each return a
// result together with the text produced on the way, so a test can check both. The environment
// declared here is passed on to the programs that RunProgram starts.
extern char** environ;

namespace geotag_test {

Bytes ReadBytes(const std::string& path)
{
    // A file that can't be opened gives empty bytes, the same as an empty file; use Exists to tell
    // them apart.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path)
{
    // symlink_status doesn't follow links, so a dangling symbolic link counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

std::string Write(const TempDir& dir, const std::string& name, const Bytes& bytes)
{
    const std::string path = dir.File(name);
    // A failed write marks the test as failed, but the path is returned all the same.
    EXPECT_TRUE(photo::WriteFile(path, bytes)) << path;
    return path;
}

GpsFix MakeFix(char latitudeRef, const char* latitude, char longitudeRef, const char* longitude, const char* altitude)
{
    GpsFix fix{};
    fix.latitudeRef = latitudeRef;
    // snprintf cuts text that is too long for the field and always terminates it.
    std::snprintf(fix.latitude, sizeof fix.latitude, "%s", latitude);
    fix.longitudeRef = longitudeRef;
    std::snprintf(fix.longitude, sizeof fix.longitude, "%s", longitude);
    std::snprintf(fix.altitude, sizeof fix.altitude, "%s", altitude);
    return fix;
}

GpsFix ReferenceFix()
{
    return MakeFix('N', "4807.038", 'E', "01131.000", "545.4");
}

std::vector<DetailedFix> DetailedFixes()
{
    // 12:35:19.5 UTC on 2026-03-28, 8 satellites, HDOP 0.9, PDOP 1.7, 22.4 knots, 84.4 degrees.
    GpsFix full = ReferenceFix();
    // Milliseconds since midnight: 12:35:19 is 45,319 seconds, and the half second is added as
    // 500.
    full.details.timeOfDay = ((12 * 60 + 35) * 60 + 19) * kMillisPerSecond + 500;
    full.details.days = DaysFromCivil(2026, 3, 28);
    full.details.satellites = 8;
    full.details.hdop = 0.9;
    full.details.pdop = 1.7;
    // Knots to km/h: 22.4 * 1.852 is about 41.48.
    full.details.speedKmh = 22.4 * 1.852;
    full.details.course = 84.4;

    GpsFix twoD = full;
    // An empty altitude text makes this the fix without a height; the time also drops to a whole
    // second.
    twoD.altitude[0] = '\0';
    twoD.details.timeOfDay -= 500;
    twoD.details.satellites = 3;
    twoD.details.course = 359.996; // rounds to north

    GpsFix undated = full;
    // -1 stands for no date, while the time of day stays set.
    undated.details.days = -1;

    GpsFix still = full;
    still.details.speedKmh = kUnknown;
    still.details.course = kUnknown;
    still.details.pdop = kUnknown;
    return {{"ThreeDWithEverything", full}, {"TwoD", twoD}, {"NoDate", undated}, {"NoSpeedNorCourse", still}};
}

WriteResult WritePhoto(const std::string& source, const std::string& destination, const GpsFix& fix)
{
    // Has to exist before the writer runs, and its lines are read before it goes out of scope.
    LogCapture log;
    const int result = GeotagWriter.Write(Wide(source).c_str(), Wide(destination).c_str(), fix);
    return {result, log.Lines()};
}

RunResult RunProgram(const std::vector<std::string>& args)
{
    // Files rather than pipes: the child can write any amount without blocking while the parent is
    // still waiting for it.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // The spawn call needs a null at the end of the list. args must hold at least the program
    // name, as argv[0] is what gets started.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Reading standard input gives end of file at once, so a program can't hang waiting for it.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(out), 1);
    posix_spawn_file_actions_adddup2(&actions, fileno(err), 2);
    pid_t pid = 0;
    RunResult result{-1, {}, {}};
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // A child ended by a signal has no exit status, so exitCode stays -1.
        if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    for (auto [stream, text] : {std::pair{out, &result.out}, std::pair{err, &result.err}}) {
        // The child wrote through the same open file, which leaves the shared position at the end.
        std::rewind(stream);
        for (int c; (c = std::fgetc(stream)) != EOF;)
            text->push_back(static_cast<char>(c));
        std::fclose(stream);
    }
    return result;
}

bool HaveProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    for (std::size_t start = 0; start <= dirs.size();) {
        // The last entry has no colon after it, so npos is cut to the length. For "/bin:/usr/bin"
        // the entries end at 4 and 13, and a start of 14 ends the loop.
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// No bounds check in this group of helpers: the caller makes sure that the whole number lies
// inside the bytes.
std::uint32_t U16At(const Bytes& bytes, std::size_t at, ByteOrder order)
{
    return ReadU16(bytes.data() + at, order);
}

std::uint32_t U32At(const Bytes& bytes, std::size_t at, ByteOrder order)
{
    return ReadU32(bytes.data() + at, order);
}

// Overwrites in place, so the size and the offsets of everything else stay as they were.
void PutU16At(Bytes& bytes, std::size_t at, std::uint32_t value, ByteOrder order)
{
    WriteU16(bytes.data() + at, value, order);
}

void PutU32At(Bytes& bytes, std::size_t at, std::uint32_t value, ByteOrder order)
{
    WriteU32(bytes.data() + at, value, order);
}

// Takes from up to but not including to: 4 and 10 give six bytes. It needs from <= to <= size.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

photo::Description ReferencePhoto(bool bigEndian, bool ifd1)
{
    photo::Description d = photo::CameraPhoto();
    d.bigEndian = bigEndian;
    d.ifd1 = ifd1;
    d.exifIfdOffset = 200;
    // Kept in step with the ifd1 flag: 0 when there is no IFD1.
    d.ifd1Offset = ifd1 ? 900 : 0;
    d.app1Length = 6000;
    return d;
}

} // namespace geotag_test
