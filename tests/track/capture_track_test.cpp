// SPDX-License-Identifier: GPL-3.0-or-later
// The capture's track as the window keeps it: fixes become points at most once a second, gaps start
// segments, photos tagged live give the camera-clock median, and a write error ends the track with
// a line while capturing goes on.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/extensions.h"
#include "tests/track/track_test_support.h"
#include "track/capture_track.h"

namespace {

using namespace geotag_test;
using track_test::Moment;

std::string Narrow(const WCHAR* text)
{
    char narrow[4 * TrackLineCapacity];
    platform::WideToUtf8(text, narrow, sizeof narrow);
    return narrow;
}

// The reader's side: a sentence's fix and its moment stored under FixLock, or no fix.
void Receive(const char* time, bool fix = true)
{
    WaitForSingleObject(FixLock, INFINITE);
    FixValid = fix;
    CurrentFix.SetLatitude("3747.0873");
    CurrentFix.SetLatitudeRef('S');
    CurrentFix.SetLongitude("17518.8938");
    CurrentFix.SetLongitudeRef('E');
    CurrentFix.SetAltitude("59.9");
    CurrentFixTime = time != nullptr ? Moment(time) : 0;
    ReleaseMutex(FixLock);
}

class CaptureTrack : public testing::Test {
protected:
    void SetUp() override
    {
        FixLock = CreateMutexW(nullptr, FALSE, nullptr);
        setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
    }
    void TearDown() override
    {
        EndTrack();
        CloseHandle(FixLock);
    }

    int Fix(const char* time, bool fix = true)
    {
        Receive(time, fix);
        return TrackCurrentFix(line);
    }

    std::string Tracks() const { return dir.File("data/korvalo/tracks"); }

    TempDir dir;
    WCHAR line[TrackLineCapacity] = {};
};

TEST_F(CaptureTrack, OnePointASecondAndASegmentAfterEachGap)
{
    StartTrack();
    EXPECT_EQ(0, Fix("2014-12-31T03:07:19Z"));
    EXPECT_EQ(0, Fix("2014-12-31T03:07:19.500Z")) << "a second point in one second is left out";
    EXPECT_EQ(0, Fix("2014-12-31T03:07:20Z"));
    EXPECT_EQ(0, Fix("2014-12-31T03:07:21Z", false));
    EXPECT_EQ(0, Fix("2014-12-31T03:07:22Z"));
    EXPECT_EQ(0, Fix(nullptr)) << "a fix without a time is no point";
    EXPECT_EQ(0, Fix("2014-12-31T03:07:40Z")) << "eighteen seconds without a sentence are a gap";
    EXPECT_EQ(0, Fix("2014-12-31T03:07:39Z")) << "a clock that went back is left out";
    EndTrack();
    EXPECT_EQ(0, Fix("2014-12-31T03:07:41Z")) << "nothing is added after the capture";

    const std::string path = Tracks() + "/20141231T030719Z.gpx";
    EXPECT_EQ("", track_test::GpxProblems(path));
    const GpxTrack track = track_test::Parse(track_test::ReadText(path));
    ASSERT_EQ(4u, track.points.size());
    const int segments[] = {0, 0, 1, 2};
    const char* times[] = {"2014-12-31T03:07:19Z", "2014-12-31T03:07:20Z", "2014-12-31T03:07:22Z", "2014-12-31T03:07:40Z"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(segments[i], track.points[i].segment) << i;
        EXPECT_EQ(Moment(times[i]), track.points[i].time) << i;
        EXPECT_NEAR(-(37 + 47.0873 / 60), track.points[i].latitude, 1e-7);
        EXPECT_DOUBLE_EQ(59.9, track.points[i].elevation);
    }
    EXPECT_FALSE(track.hasMedianOffset);

    // The next capture gets a file of its own.
    StartTrack();
    EXPECT_EQ(0, Fix("2014-12-31T04:00:00Z"));
    EXPECT_TRUE(Exists(Tracks() + "/20141231T040000Z.gpx"));
}

// Each camera its own clock, learned only where three of its photos agree within 5 s: old photos
// copied in, whose DateTimeOriginal lie years apart, teach nothing.
TEST_F(CaptureTrack, PhotosTaggedLiveGiveEachCameraItsClock)
{
    const auto photoOf = [&](const std::string& name, const char* model, const char* cameraTime) {
        photo::Description d = photo::CameraPhoto();
        for (photo::Field& f : d.exif)
            if (f.tag == 0x9003)
                f = photo::Ascii(0x9003, cameraTime);
        for (photo::Field& f : d.ifd0)
            if (f.tag == 0x0110)
                f = photo::Ascii(0x0110, model);
        return Wide(Write(dir, name, photo::Build(d)));
    };
    StartTrack();
    ASSERT_EQ(0, Fix("2014-12-31T03:07:19Z"));
    const struct {
        const char* name;
        const char* model;
        const char* cameraTime;
        const char* saved;
    } photos[] = {
        // A camera 97 s slow, the photos saved somewhere within the fix interval.
        {"a.jpg", "KV-100", "2014:12:31 03:05:42", "2014-12-31T03:07:19Z"},
        {"b.jpg", "KV-100", "2014:12:31 03:05:43", "2014-12-31T03:07:20.400Z"},
        {"c.jpg", "KV-100", "2014:12:31 03:05:44", "2014-12-31T03:07:21.200Z"},
        // A phone an hour ahead, with only two photos.
        {"p1.jpg", "Phone", "2014:12:31 04:07:19", "2014-12-31T03:07:19Z"},
        {"p2.jpg", "Phone", "2014:12:31 04:07:20", "2014-12-31T03:07:20Z"},
        // Old photos of a third camera, years apart.
        {"o1.jpg", "Old", "2005:06:01 12:00:00", "2014-12-31T03:07:21Z"},
        {"o2.jpg", "Old", "2009:01:01 12:00:00", "2014-12-31T03:07:21Z"},
        {"o3.jpg", "Old", "2012:03:01 12:00:00", "2014-12-31T03:07:21Z"},
        // A body whose first photo was taken before its clock was set: not learned, then learned.
        {"r1.jpg", "Reset", "2000:01:01 00:00:00", "2014-12-31T03:07:19Z"},
        {"r2.jpg", "Reset", "2014:12:31 03:07:20", "2014-12-31T03:07:20Z"},
        {"r3.jpg", "Reset", "2014:12:31 03:07:21", "2014-12-31T03:07:21Z"},
        {"r4.jpg", "Reset", "2014:12:31 03:07:22", "2014-12-31T03:07:22Z"},
    };
    std::vector<std::string> lines;
    TrackLines said;
    for (const auto& p : photos) {
        TrackPhoto(photoOf(p.name, p.model, p.cameraTime).c_str(), Wide(p.name).c_str(), Moment(p.saved), &said);
        for (int i = 0; i < said.count; ++i)
            lines.push_back(Narrow(said.line[i]));
    }
    photo::Description noTime = photo::CameraPhoto();
    std::erase_if(noTime.exif, [](const photo::Field& f) { return f.tag == 0x9003; });
    TrackPhoto(Wide(Write(dir, "d.jpg", photo::Build(noTime))).c_str(), u"d.jpg", Moment("2014-12-31T03:07:22Z"), &said);
    EXPECT_EQ(0, said.count) << "a photo without a camera time is tagged but not measured";
    // The phone's two photos are too few to say anything of; the old camera's three disagree.
    EXPECT_EQ(lines, (std::vector<std::string>{"camera clock of Korvalo Old not learned: 1 of 3 photos within 5 s of their median",
                                               "camera clock of Korvalo Reset not learned: 2 of 3 photos within 5 s of their median",
                                               "camera clock of Korvalo Reset learned: 3 of 4 photos within 5 s of their median"}));
    EndTrack();

    const std::string path = Tracks() + "/20141231T030719Z.gpx";
    EXPECT_EQ("", track_test::GpxProblems(path));
    const std::string text = track_test::ReadText(path);
    EXPECT_NE(std::string::npos,
              text.find("<korvalo:photo name=\"b.jpg\" camera=\"Korvalo KV-100\" taken=\"2014-12-31T03:05:43\" offset=\"97.4\"/>"))
        << text;
    EXPECT_EQ(std::string::npos, text.find("d.jpg"));
    const GpxTrack track = track_test::Parse(text);
    EXPECT_FALSE(track.hasMedianOffset);
    ASSERT_EQ(2u, track.cameraClocks.size()) << text;
    EXPECT_STREQ("Korvalo KV-100", track.cameraClocks[0].camera);
    EXPECT_EQ(97200, track.cameraClocks[0].median);
    EXPECT_STREQ("Korvalo Reset", track.cameraClocks[1].camera);
    EXPECT_NE(std::string::npos, text.find("camera=\"Korvalo Reset\" photos=\"4\""));
}

// A burst larger than one point holds: every photo counted, the file says how many it left out, and
// the list hears of it once; the next point takes records again.
TEST_F(CaptureTrack, ABurstPastAPointsRoomIsCountedAndSaidOnce)
{
    const std::string photo = Write(dir, "burst.jpg", photo::Build(photo::CameraPhoto()));
    StartTrack();
    ASSERT_EQ(0, Fix("2014-12-31T03:07:19Z"));
    constexpr int kBurst = 300;
    std::vector<std::string> lines;
    TrackLines said;
    for (int i = 0; i < kBurst; ++i) {
        TrackPhoto(Wide(photo).c_str(), Wide("IMG_" + std::to_string(1000 + i) + ".JPG").c_str(), Moment("2014-12-31T03:07:19Z"), &said);
        for (int l = 0; l < said.count; ++l)
            lines.push_back(Narrow(said.line[l]));
    }
    ASSERT_EQ(1u, lines.size());
    const std::string said0 = lines[0];
    const std::string start = "track 20141231T030719Z.gpx: photos past ";
    ASSERT_EQ(start, said0.substr(0, start.size())) << said0;
    const int recorded = std::stoi(said0.substr(start.size()));
    EXPECT_EQ(" on one track point are counted, not recorded", said0.substr(said0.find(' ', start.size()))) << said0;
    EXPECT_GT(recorded, 10);
    EXPECT_LT(recorded, kBurst);
    ASSERT_EQ(0, Fix("2014-12-31T03:07:20Z"));
    TrackPhoto(Wide(photo).c_str(), u"after.jpg", Moment("2014-12-31T03:07:20Z"), &said);
    EXPECT_EQ(0, said.count) << "said once a capture";
    EndTrack();

    const std::string path = Tracks() + "/20141231T030719Z.gpx";
    EXPECT_EQ("", track_test::GpxProblems(path));
    const std::string text = track_test::ReadText(path);
    EXPECT_NE(std::string::npos, text.find("<korvalo:photo name=\"after.jpg\""));
    std::size_t records = 0;
    for (std::size_t at = text.find("<korvalo:photo "); at != std::string::npos; at = text.find("<korvalo:photo ", at + 1))
        ++records;
    EXPECT_EQ(static_cast<std::size_t>(recorded + 1), records);
    EXPECT_NE(std::string::npos, text.find("photos=\"" + std::to_string(kBurst + 1) + "\" medianOffset=")) << text.substr(text.size() - 400);
    EXPECT_NE(std::string::npos, text.find("<korvalo:photosNotRecorded count=\"" + std::to_string(kBurst - recorded) +
                                           "\" reason=\"no room on the track point\"/>"))
        << text.substr(text.size() - 400);
    const GpxTrack track = track_test::Parse(text);
    EXPECT_EQ(2u, track.points.size());
    ASSERT_EQ(1u, track.cameraClocks.size());
}

TEST_F(CaptureTrack, AWriteErrorEndsTheTrackWithALine)
{
    // The tracks folder cannot be made: a file stands where the data folder should be.
    Write(dir, "data", Bytes{'x'});
    StartTrack();
    ASSERT_EQ(1, Fix("2014-12-31T03:07:19Z"));
    EXPECT_EQ("no track: the folder " + dir.File("data/korvalo/tracks") + " cannot be made: a part of the path is not a folder", Narrow(line));
    EXPECT_EQ(0, Fix("2014-12-31T03:07:20Z")) << "an ended track is not tried again in this capture";

    // The disk refuses a write part-way through the capture: the track ends, still a whole GPX file.
    std::filesystem::remove(dir.File("data"));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{3000, 3000};
        setrlimit(RLIMIT_FSIZE, &limit);
        StartTrack();
        int second = 0;
        while (Fix(("2014-12-31T03:07:" + std::to_string(10 + second++ % 50) + "Z").c_str()) == 0 && second < 50) {
        }
        _exit(Narrow(line) == "track 20141231T030710Z.gpx ended: File too large" ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    const std::string path = Tracks() + "/20141231T030710Z.gpx";
    EXPECT_EQ("", track_test::GpxProblems(path));
    EXPECT_GT(track_test::Parse(track_test::ReadText(path)).points.size(), 3u);
}

TEST(TracksFolder, FromXdgDataHomeElseHome)
{
    char folder[256];
    setenv("HOME", "/home/ana", 1);
    setenv("XDG_DATA_HOME", "/data/ana", 1);
    ASSERT_TRUE(TracksFolder(folder, sizeof folder));
    EXPECT_STREQ("/data/ana/korvalo/tracks", folder);
    setenv("XDG_DATA_HOME", "relative/data", 1);
    ASSERT_TRUE(TracksFolder(folder, sizeof folder));
    EXPECT_STREQ("/home/ana/.local/share/korvalo/tracks", folder);
    unsetenv("XDG_DATA_HOME");
    ASSERT_TRUE(TracksFolder(folder, sizeof folder));
    EXPECT_STREQ("/home/ana/.local/share/korvalo/tracks", folder);
    EXPECT_FALSE(TracksFolder(folder, 10));
}

} // namespace
