// SPDX-License-Identifier: GPL-3.0-or-later
// The track of a real receiver's capture replayed on a pseudo-terminal, with the real program
// capturing: a whole GPX 1.1 document after every point and after the program is killed, dated by the
// receiver's RMC sentences, one point a second, and the clock of a camera 97 s slow measured as such.
#include <filesystem>

#include "tests/app/app_test_support.h"
#include "tests/app/process.h"
#include "tests/track/track_test_support.h"

using namespace apptest;

namespace {

std::string TrackFile(const std::string& folder)
{
    if (!std::filesystem::is_directory(folder))
        return "";
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".gpx")
            return entry.path().string();
    return "";
}

// A photo whose camera clock read moment less 97 s.
std::vector<std::uint8_t> SlowCameraPhoto(UtcMillis moment)
{
    char iso[kIsoTimeCapacity];
    FormatIsoTime(moment - 97 * kMillisPerSecond, iso);
    std::string exifTime(iso, 19);
    exifTime[4] = exifTime[7] = ':';
    exifTime[10] = ' ';
    photo::Description d = photo::CameraPhoto();
    for (photo::Field& f : d.exif)
        if (f.tag == 0x9003)
            f = photo::Ascii(0x9003, exifTime);
    return photo::Build(d);
}

TEST(TrackCapture, ARealCaptureGivesAValidTrackAfterEveryPointAndAfterAKill)
{
    const std::string capture = std::string(KORVALO_SOURCE_DIR) + "/../shared/data/nmea/bu353s4.log";
    if (!std::filesystem::exists(capture))
        GTEST_SKIP() << "the receiver captures of ../shared/data are not here";
    TestFolders folders;
    const std::string tracks = folders.Data() + "/korvalo/tracks";
    Process replay({KORVALO_NMEA_REPLAY, capture});
    ASSERT_TRUE(replay.Started());
    const std::string port = replay.NextLine();
    ASSERT_FALSE(port.empty());
    StoreSettings(port, folders.Source(), folders.Destination());
    Process korvalo({KORVALO_PROGRAM, "--start"});
    ASSERT_TRUE(korvalo.Started());

    // Every state of the file another program could find is checked: the writer adds a point a
    // second, and the file is looked at every 20 ms.
    std::string path;
    std::uintmax_t checkedSize = 0;
    int checks = 0;
    int photos = 0;
    std::size_t points = 0;
    for (int wait = 0; wait < 2000 && points < 12 && korvalo.Running(); ++wait) {
        Sleep(20);
        if (path.empty())
            path = TrackFile(tracks);
        if (path.empty() || std::filesystem::file_size(path) == checkedSize)
            continue;
        checkedSize = std::filesystem::file_size(path);
        ASSERT_EQ("", track_test::GpxProblems(path)) << "after " << points << " points";
        ++checks;
        const GpxTrack track = track_test::Parse(track_test::ReadText(path));
        points = track.points.size();
        // Three photos while the receiver has a fix, each saved a little after a point.
        if (points >= 3u + 2u * static_cast<unsigned>(photos) && photos < 3) {
            const std::string name = "IMG_" + std::to_string(2001 + photos) + ".JPG";
            ASSERT_TRUE(WriteBytes(folders.Outside() + "/" + name, SlowCameraPhoto(track.points.back().time)));
            std::filesystem::rename(folders.Outside() + "/" + name, folders.Source() + "/" + name);
            ++photos;
        }
    }
    ASSERT_GE(points, 12u) << "the track did not grow: " << korvalo.ErrorText();
    EXPECT_GE(checks, 12);
    EXPECT_EQ(3, photos);
    EXPECT_EQ(128 + SIGKILL, korvalo.Signal(SIGKILL));
    replay.Terminate();

    EXPECT_EQ("", track_test::GpxProblems(path)) << "after the kill";
    const GpxTrack track = track_test::Parse(track_test::ReadText(path));
    ASSERT_GE(track.points.size(), 12u);
    // The capture's RMC sentences say 31 December 2014, whatever the system clock says.
    EXPECT_GE(track.points.front().time, track_test::Moment("2014-12-31T03:07:19Z"));
    EXPECT_LE(track.points.back().time, track_test::Moment("2014-12-31T03:07:43Z"));
    for (std::size_t i = 1; i < track.points.size(); ++i)
        EXPECT_GE(track.points[i].time - track.points[i - 1].time, kMillisPerSecond);
    EXPECT_NEAR(-(37 + 47.0873 / 60), track.points.front().latitude, 1e-3);
    EXPECT_NEAR(175 + 18.8938 / 60, track.points.front().longitude, 1e-3);
    // The photo's notification comes at most one fix after the point its camera time was made from.
    ASSERT_EQ(track.cameraClocks.size(), 1u) << track_test::ReadText(path);
    EXPECT_GE(track.cameraClocks[0].median, 97 * kMillisPerSecond);
    EXPECT_LE(track.cameraClocks[0].median, 98 * kMillisPerSecond);
    int tagged = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folders.Destination()))
        tagged += entry.path().extension() == ".JPG" ? 1 : 0;
    EXPECT_EQ(3, tagged);
}

} // namespace
