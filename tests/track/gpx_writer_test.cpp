// SPDX-License-Identifier: GPL-3.0-or-later
// The capture's GPX file: a valid GPX 1.1 document after every point, after a kill and after a
// write error, read back point for point.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/track/track_test_support.h"
#include "track/gpx_writer.h"

namespace {

using geotag_test::TempDir;
using track_test::GpxProblems;
using track_test::Moment;
using track_test::Point;

// Drives the track writer through points, photos, segment breaks, a name clash, a kill and a
// refused write, then checks the files or the error it reports. Photo builds records that differ
// only in file name and offset. Files are checked with GpxProblems and read back with Parse, so
// writer and reader are tested against each other. The kill and the size limit act on a whole
// process, so those two tests run the writer in a forked child and look at its file after waiting
// for it.
PhotoOffset Photo(const char* name, UtcMillis offset)
{
    PhotoOffset photo{};
    std::snprintf(photo.fileName, sizeof photo.fileName, "%s", name);
    std::snprintf(photo.camera, sizeof photo.camera, "Korvalo KV-100");
    photo.cameraTime = Moment("2014-12-31T03:05:42Z");
    photo.offset = offset;
    return photo;
}

class GpxWriterTest : public testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each has a TempDir of its own.
    TempDir dir;
};

TEST_F(GpxWriterTest, ValidAfterEveryPointPhotoAndSegment)
{
    std::filesystem::create_directory(dir.File("tracks"));
    GpxWriter writer;
    ASSERT_TRUE(writer.Open(dir.File("tracks").c_str(), Moment("2014-12-31T03:07:18.400Z")));
    // The name is the start time in UTC with the fraction dropped: 03:07:18.400 gives 030718.
    EXPECT_EQ(dir.File("tracks/20141231T030718Z.gpx"), writer.Path());
    EXPECT_EQ("", GpxProblems(writer.Path())) << "a track without points yet";

    const TrackPoint points[] = {Point("2014-12-31T03:07:19Z", -37.7847883, 175.3148967, 59.9),
                                 Point("2014-12-31T03:07:20Z", -37.7847917, 175.3148967, 59.8),
                                 Point("2014-12-31T03:07:25Z", -37.7848, 175.3149, -3.5, 1)};
    ASSERT_TRUE(writer.AddPoint(points[0]));
    EXPECT_EQ("", GpxProblems(writer.Path()));
    // A camera whose photos agree, and one named with markup.
    const CameraMedian clocks[] = {{"Korvalo KV-100", 97000, 3}, {"A&B <1>", -3600000, 4}};
    // The last argument is how many entries of clocks the file shall show: 0 here, then 2, then 1.
    ASSERT_TRUE(writer.AddPhoto(Photo("IMG_0001.JPG", 97400), clocks, 0));
    EXPECT_EQ("", GpxProblems(writer.Path()));
    // A name with markup, a control character and a byte that is not UTF-8 cannot break the file.
    ASSERT_TRUE(writer.AddPhoto(Photo("a&b<c>\"d\x01\xFF\xC3\xA9.JPG", 96600), clocks, 2));
    EXPECT_EQ("", GpxProblems(writer.Path()));
    ASSERT_TRUE(writer.AddPoint(points[1]));
    EXPECT_EQ("", GpxProblems(writer.Path()));
    // The next point opens a new trkseg and so reads back as segment 1, the number points[2]
    // carries.
    writer.BreakSegment();
    ASSERT_TRUE(writer.AddPoint(points[2]));
    EXPECT_EQ("", GpxProblems(writer.Path()));
    // A median whose text is shorter than the last one leaves whitespace, never stray bytes.
    ASSERT_TRUE(writer.AddPhoto(Photo("IMG_0003.JPG", 97000), clocks, 1));
    EXPECT_EQ("", GpxProblems(writer.Path()));
    const std::string path = writer.Path();
    writer.Close();

    const std::string text = track_test::ReadText(path);
    // The control character and the lone FF byte each become a question mark, while C3 A9 is valid
    // UTF-8 and stays.
    EXPECT_NE(std::string::npos, text.find("name=\"a&amp;b&lt;c&gt;&quot;d??\xC3\xA9.JPG\"")) << text;
    // 97000 ms is written as 97 seconds. The closing extensions tag follows directly, so nothing
    // is left of the second clock written with the photo before.
    EXPECT_NE(std::string::npos,
              text.find("<korvalo:cameraClock camera=\"Korvalo KV-100\" photos=\"3\" medianOffset=\"97\"/></extensions>"))
        << text;
    EXPECT_NE(std::string::npos, text.find("<ele>-3.5</ele>")) << text;
    GpxTrack track = track_test::Parse(text);
    ASSERT_EQ(3u, track.points.size());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(points[i].time, track.points[i].time);
        // Coordinates pass through decimal text, so they are compared within 1e-7 degrees, about a
        // centimetre on the ground.
        EXPECT_NEAR(points[i].latitude, track.points[i].latitude, 1e-7);
        EXPECT_NEAR(points[i].longitude, track.points[i].longitude, 1e-7);
        EXPECT_DOUBLE_EQ(points[i].elevation, track.points[i].elevation);
        EXPECT_EQ(points[i].segment, track.points[i].segment);
    }
    // Clocks that name their camera go to cameraClocks and leave the file's single median unset.
    EXPECT_FALSE(track.hasMedianOffset);
    ASSERT_EQ(1u, track.cameraClocks.size());
    EXPECT_STREQ("Korvalo KV-100", track.cameraClocks[0].camera);
    EXPECT_EQ(97000, track.cameraClocks[0].median);
    EXPECT_EQ(3, track.cameraClocks[0].photos) << "the count the median was learned from";
    // Both cameras as written in between, the markup read back.
    GpxWriter two;
    ASSERT_TRUE(two.Open(dir.File("tracks").c_str(), Moment("2014-12-31T04:00:00Z")));
    ASSERT_TRUE(two.AddPoint(points[0]));
    ASSERT_TRUE(two.AddPhoto(Photo("IMG_0004.JPG", 97000), clocks, 2));
    // The writer is still open here: the file can be read whole without Close.
    const GpxTrack both = track_test::Parse(track_test::ReadText(two.Path()));
    ASSERT_EQ(2u, both.cameraClocks.size());
    EXPECT_STREQ("A&B <1>", both.cameraClocks[1].camera);
    EXPECT_EQ(-3600000, both.cameraClocks[1].median);
}

TEST_F(GpxWriterTest, AnotherCaptureInTheSameSecondGetsItsOwnFile)
{
    GpxWriter first;
    GpxWriter second;
    ASSERT_TRUE(first.Open(dir.Path().c_str(), Moment("2014-12-31T03:07:18Z")));
    ASSERT_TRUE(second.Open(dir.Path().c_str(), Moment("2014-12-31T03:07:18Z")));
    // Both writers are open with the same start second, so the second takes the suffix -2 and
    // leaves the first one's file alone.
    EXPECT_EQ(dir.File("20141231T030718Z-2.gpx"), second.Path());
    GpxWriter refused;
    // The first writer's file serves as a folder in this path, which the system reports as
    // ENOTDIR.
    EXPECT_FALSE(refused.Open((dir.File("20141231T030718Z.gpx") + "/tracks").c_str(), 0)) << "a file where a folder goes";
    EXPECT_EQ(ENOTDIR, refused.Error());
}

// Writes a point every millisecond until killed.
[[noreturn]] void WriteUntilKilled(const std::string& folder)
{
    GpxWriter writer;
    // The child leaves through _exit, which skips the exit handlers it inherited from the test
    // program.
    if (!writer.Open(folder.c_str(), Moment("2014-12-31T03:00:00Z")))
        _exit(2);
    for (int i = 0;; ++i) {
        // A false return alone does not stop the loop; only one with an error set does.
        if (!writer.AddPoint(Point("2014-12-31T03:00:00Z", -37.78, 175.31, 59.9)) && writer.Error() != 0)
            _exit(3);
        usleep(1000);
        (void)i;
    }
}

TEST_F(GpxWriterTest, AKilledWriterLeavesAValidTrack)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        WriteUntilKilled(dir.Path());
    std::string path;
    // Waits in steps of a millisecond until a file has passed 20000 bytes, so that the kill falls
    // amid steady writing. After 5000 tries it gives up with path still empty.
    for (int tries = 0; tries < 5000 && path.empty(); ++tries) {
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            if (std::filesystem::file_size(entry.path()) > 20000)
                path = entry.path();
        usleep(1000);
    }
    // SIGKILL cannot be caught, so the writer has no chance to close or complete its file.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // False if the child had already left by itself with exit code 2 or 3.
    ASSERT_TRUE(WIFSIGNALED(status));
    // Checked only after the child is killed and reaped, so a failure here leaves no writer
    // running.
    ASSERT_FALSE(path.empty()) << "the writer wrote no track";
    EXPECT_EQ("", GpxProblems(path));
    EXPECT_GT(track_test::Parse(track_test::ReadText(path)).points.size(), 100u);
}

TEST_F(GpxWriterTest, AWriteErrorEndsTheTrackAndLeavesItValid)
{
    // A file size limit makes the disk refuse the write part-way, as a full disk would.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ would end the child; ignored, it lets the write past the limit fail
        // with EFBIG.
        signal(SIGXFSZ, SIG_IGN);
        GpxWriter writer;
        if (!writer.Open(dir.Path().c_str(), Moment("2014-12-31T03:00:00Z")))
            _exit(2);
        const rlimit limit{2000, 2000};
        // The limit holds for the whole process, so it is set in the child and the parent's own
        // files stay unaffected.
        setrlimit(RLIMIT_FSIZE, &limit);
        int written = 0;
        while (writer.AddPoint(Point("2014-12-31T03:00:00Z", -37.78, 175.31, 59.9)))
            ++written;
        // The exit code carries the result to the parent: 0 needs the right error, a writer that
        // closed itself and more than 3 points written.
        _exit(writer.Error() == EFBIG && !writer.IsOpen() && written > 3 ? 0 : 4);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    const std::string path = dir.File("20141231T030000Z.gpx");
    // A write that crosses the limit can store its first part before the error comes, and such a
    // torn end must not stay in the file.
    EXPECT_EQ("", GpxProblems(path));
    EXPECT_LE(std::filesystem::file_size(path), 2000u);
    EXPECT_GT(track_test::Parse(track_test::ReadText(path)).points.size(), 3u);
}

} // namespace
