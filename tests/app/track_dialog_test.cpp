// SPDX-License-Identifier: GPL-3.0-or-later
// Tag from a track in the window, on a desktop (Qt's offscreen platform): a folder of photos and a
// GPX file typed in, the preview following each choice, the tagging after Tag in the dialog's own
// slices, the copies at the track's interpolated position and a line for each photo; the photos of
// the list's no-fix lines chosen when nothing else is, and the capture's tracks offered newest first.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "tests/app/app_test_support.h"
#include "ui/track_dialog.h"

namespace {

using namespace apptest;

// Two points ten seconds apart, then nothing.
const char kWalk[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<gpx version="1.1" creator="a logger" xmlns="http://www.topografix.com/GPX/1/1">
<trk><trkseg>
<trkpt lat="48.000000" lon="11.000000"><ele>500</ele><time>2024-05-17T10:00:00Z</time></trkpt>
<trkpt lat="48.001000" lon="11.002000"><ele>510</ele><time>2024-05-17T10:00:10Z</time></trkpt>
</trkseg></trk>
</gpx>
)";

std::vector<std::uint8_t> CameraPhoto(const std::string& cameraTime, const std::string& zone)
{
    return photo::Build(photo::CameraPhotoTakenAt(cameraTime, zone));
}

bool HasExifTool()
{
    return std::system("exiftool -ver >/dev/null 2>&1") == 0;
}

std::string Text(HWND dialog, int id)
{
    return Narrow(usertest::ControlText(GetDlgItem(dialog, id)));
}

bool Type(HWND dialog, int id, const std::string& text)
{
    return usertest::TypeText(GetDlgItem(dialog, id), Wide(text).c_str());
}

// The lines as they were added: the desktop's table shows a tagged photo's position, not its line.
std::vector<std::string> Lines;

void KeepLine(LPCWSTR line)
{
    Lines.push_back(Narrow(line));
}

class TrackDialog : public MainWindowTest {
protected:
    void SetUp() override
    {
        screenWidth = 1280;
        screenHeight = 800;
        Lines.clear();
        ResultLineAdded = KeepLine;
        MainWindowTest::SetUp();
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        ResultLineAdded = nullptr;
        usertest::ResetScreenSize();
    }

    // Opens the dialog from the File menu with whileUp run while it is up.
    void OpenDialog(const std::function<void(HWND dialog)>& whileUp)
    {
        bool ran = false;
        usertest::SetDialogHook([&](HWND dialog) {
            ran = true;
            whileUp(dialog);
        });
        ASSERT_TRUE(usertest::ChooseMenuCommand(window, IDM_TAG_FROM_TRACK));
        usertest::SetDialogHook({});
        EXPECT_TRUE(ran) << "no dialog came up";
    }

    std::string Write(const std::string& path, const std::string& text)
    {
        std::ofstream(path) << text;
        return path;
    }
};

TEST_F(TrackDialog, AFolderOfPhotosIsTaggedFromAGpxFileWithThePreviewFollowingEachChoice)
{
    const std::string shots = folders.Outside() + "/shots";
    std::filesystem::create_directory(shots);
    // Two hours ahead of UTC by their zone: 10:00:05Z between the points, 10:00:10Z on the second,
    // 11:00:00Z an hour after the track.
    const std::vector<std::uint8_t> between = CameraPhoto("2024:05:17 12:00:05", "+02:00");
    ASSERT_TRUE(WriteBytes(shots + "/A.JPG", between));
    ASSERT_TRUE(WriteBytes(shots + "/B.JPG", CameraPhoto("2024:05:17 12:00:10", "+02:00")));
    ASSERT_TRUE(WriteBytes(shots + "/C.JPG", CameraPhoto("2024:05:17 13:00:00", "+02:00")));
    Write(shots + "/notes.txt", "not a photo");
    const std::string gpx = Write(folders.Outside() + "/walk.gpx", kWalk);

    OpenDialog([&](HWND dialog) {
        WCHAR title[40];
        GetWindowTextW(dialog, title, 40);
        EXPECT_EQ(std::u16string(title), u"Tag from a track");
        EXPECT_EQ(Text(dialog, IDC_TRACK_PHOTOS_WHAT), "0 photos without a fix in the list");
        EXPECT_EQ(Text(dialog, IDC_TRACK_GAP), "60");
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_TRACK_TAG)));

        ASSERT_TRUE(Type(dialog, IDC_TRACK_PHOTOS, shots));
        EXPECT_EQ(Text(dialog, IDC_TRACK_PHOTOS_WHAT), "3 photos in this folder");
        EXPECT_EQ(Text(dialog, IDC_TRACK_PREVIEW), "Choose a GPX track");
        ASSERT_TRUE(Type(dialog, IDC_TRACK_GPX, gpx + ".missing"));
        EXPECT_EQ(Text(dialog, IDC_TRACK_PREVIEW).rfind("the track cannot be used: ", 0), 0u)
            << Text(dialog, IDC_TRACK_PREVIEW);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_TRACK_TAG)));
        ASSERT_TRUE(Type(dialog, IDC_TRACK_GPX, gpx));
        EXPECT_EQ(Text(dialog, IDC_TRACK_PREVIEW), "2 will be tagged, 1 refused");
        EXPECT_EQ(Text(dialog, IDC_TRACK_OFFSET), "-7200");
        EXPECT_EQ(Text(dialog, IDC_TRACK_OFFSET_WHY), "from the photo's time zone");

        // Each choice recomputes the preview: a gap that reaches the last photo, an offset typed,
        // a number that is none, and back.
        const struct {
            int id;
            const char* text;
            const char* preview;
        } changes[] = {
            {IDC_TRACK_GAP, "3600", "3 will be tagged, 0 refused"},
            {IDC_TRACK_GAP, "60", "2 will be tagged, 1 refused"},
            {IDC_TRACK_OFFSET, "0", "0 will be tagged, 3 refused"},
            {IDC_TRACK_OFFSET, "-7200.5", "2 will be tagged, 1 refused"},
            {IDC_TRACK_OFFSET, "ten", "the offset and the maximum gap are numbers of seconds"},
            {IDC_TRACK_GAP, "-5", "the offset and the maximum gap are numbers of seconds"},
            {IDC_TRACK_GAP, "60", "the offset and the maximum gap are numbers of seconds"},
            {IDC_TRACK_OFFSET, "", "2 will be tagged, 1 refused"},
        };
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(change.text) + " typed");
            ASSERT_TRUE(Type(dialog, change.id, change.text));
            EXPECT_EQ(Text(dialog, IDC_TRACK_PREVIEW), change.preview);
        }
        EXPECT_EQ(Text(dialog, IDC_TRACK_OFFSET_WHY), "from the photo's time zone");
        EXPECT_EQ(Text(dialog, IDC_TRACK_OFFSET), "-7200");

        ASSERT_TRUE(usertest::ClickDlgButton(dialog, IDC_TRACK_TAG));
        // The work is the dialog's timer's: nothing is written before its loop runs again.
        EXPECT_TRUE(Lines.empty());
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_TRACK_TAG)));
        EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_TRACK_PROGRESS, PBM_GETPOS, 0, 0), 0);
    });

    EXPECT_EQ(Lines, (std::vector<std::string>{
                                 "gps info written to A.JPG from the track walk.gpx",
                                 "gps info written to B.JPG from the track walk.gpx",
                                 "photo C.JPG not tagged from the track walk.gpx: taken 2024-05-17T11:00:00Z, after "
                                 "the track ends; the nearest point (2024-05-17T10:00:10Z) is 3590 s away, more than "
                                 "the maximum gap 60 s",
                             }));
    EXPECT_FALSE(std::filesystem::exists(Destination("C.JPG")));
    EXPECT_EQ(ReadBytes(shots + "/A.JPG"), between) << "the source is only read";
    if (!HasExifTool())
        GTEST_SKIP() << "exiftool is not installed: the copies' positions are not read back";
    const std::vector<double> a = ExifToolFix(Destination("A.JPG"));
    ASSERT_EQ(a.size(), 3u);
    EXPECT_NEAR(a[0], 48.0005, 1e-6);
    EXPECT_NEAR(a[1], 11.001, 1e-6);
    EXPECT_NEAR(a[2], 505, 0.01);
    const std::vector<double> b = ExifToolFix(Destination("B.JPG"));
    ASSERT_EQ(b.size(), 3u);
    EXPECT_NEAR(b[0], 48.001, 1e-6);
    EXPECT_NEAR(b[1], 11.002, 1e-6);
}

// One photo is counted in the singular however it came, and so is a camera clock learned from one.
TEST_F(TrackDialog, OnePhotoIsCountedInTheSingular)
{
    const std::string shots = folders.Outside() + "/one";
    std::filesystem::create_directory(shots);
    ASSERT_TRUE(WriteBytes(shots + "/A.JPG", CameraPhoto("2024:05:17 12:00:05", "")));
    std::string walk = kWalk;
    walk.replace(walk.find("</gpx>"), 6,
                 "<extensions><korvalo:cameraClock camera=\"Korvalo KV-100\" photos=\"1\" medianOffset=\"-7200\"/>"
                 "</extensions>\n</gpx>");
    walk.replace(walk.find("xmlns="), 0, "xmlns:korvalo=\"urn:korvalo:gpx:camera-clock:1\" ");
    const std::string gpx = Write(folders.Outside() + "/clock.gpx", walk);

    OpenDialog([&](HWND dialog) {
        ASSERT_TRUE(Type(dialog, IDC_TRACK_PHOTOS, shots));
        EXPECT_EQ(Text(dialog, IDC_TRACK_PHOTOS_WHAT), "1 photo in this folder");
        ASSERT_TRUE(Type(dialog, IDC_TRACK_PHOTOS, shots + "/A.JPG"));
        EXPECT_EQ(Text(dialog, IDC_TRACK_PHOTOS_WHAT), "1 photo chosen");
        ASSERT_TRUE(Type(dialog, IDC_TRACK_GPX, gpx));
        EXPECT_EQ(Text(dialog, IDC_TRACK_OFFSET_WHY), "learned from 1 photo of Korvalo KV-100 in this track");
        EXPECT_EQ(Text(dialog, IDC_TRACK_PREVIEW), "1 will be tagged, 0 refused");
        usertest::ClickDlgButton(dialog, IDC_TRACK_CLOSE);
    });
}

// A photo of the capture that got its no-fix line is what the dialog offers first; tagged, it is
// no longer. The capture's own tracks come first in the GPX list, the newest on top and chosen.
TEST_F(TrackDialog, TheListsNoFixPhotosAndTheCapturesTracksAreOfferedFirst)
{
    const std::string tracks = folders.Data() + "/korvalo/tracks";
    std::filesystem::create_directories(tracks);
    const std::string older = Write(tracks + "/older.gpx", kWalk);
    const std::string newer = Write(tracks + "/newer.gpx",
                                    std::string(kWalk).replace(std::string(kWalk).find("2024-05-17T10:00:00Z"), 20,
                                                               "2024-05-17T10:15:00Z"));
    // The capture's own track of this test, if it writes one, lies between them.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, older.c_str(), old, 0), 0);
    const timespec ahead[2] = {{time(nullptr) + 3600, 0}, {time(nullptr) + 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, newer.c_str(), ahead, 0), 0);

    StartReceiving();
    const UtcMillis t0 = SystemUtcNow() / 10 * 10;
    ASSERT_TRUE(receiver.Write(Epoch(t0, 0, false)));
    // DateTimeOriginal 10:15:30, which the newer track covers with the offset 0.
    const int fd = open(Source("NOFIX.JPG").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::vector<std::uint8_t> photo = PhotoBytes();
    ASSERT_EQ(write(fd, photo.data(), photo.size()), static_cast<ssize_t>(photo.size()));
    const timespec times[2] = {{0, UTIME_OMIT}, {(t0 + 500) / 1000, (t0 + 500) % 1000 * 1000000}};
    ASSERT_EQ(futimens(fd, times), 0);
    close(fd);
    ASSERT_TRUE(receiver.Write(Epoch(t0 + 1000, 0, false)));
    ASSERT_TRUE(PumpUntil([] { return !Lines.empty(); }));
    ASSERT_EQ(Lines.back(), "photo NOFIX.JPG taken, but no gps fix available");
    PressStartStop();

    OpenDialog([&](HWND dialog) {
        EXPECT_EQ(Text(dialog, IDC_TRACK_PHOTOS_WHAT), "1 photo without a fix in the list");
        const std::vector<std::u16string> offered = usertest::ListLines(GetDlgItem(dialog, IDC_TRACK_GPX));
        ASSERT_GE(offered.size(), 2u);
        EXPECT_EQ(offered.front(), Wide(newer));
        EXPECT_EQ(offered.back(), Wide(older));
        EXPECT_EQ(Text(dialog, IDC_TRACK_GPX), newer);
        ASSERT_TRUE(Type(dialog, IDC_TRACK_OFFSET, "+0"));
        EXPECT_EQ(Text(dialog, IDC_TRACK_OFFSET_WHY), "as typed");
        EXPECT_EQ(Text(dialog, IDC_TRACK_PREVIEW), "1 will be tagged, 0 refused");
        ASSERT_TRUE(usertest::ClickDlgButton(dialog, IDC_TRACK_TAG));
    });
    EXPECT_EQ(Lines.back(), "gps info written to NOFIX.JPG from the track newer.gpx");
    EXPECT_TRUE(std::filesystem::exists(Destination("NOFIX.JPG")));

    OpenDialog([&](HWND dialog) {
        EXPECT_EQ(Text(dialog, IDC_TRACK_PHOTOS_WHAT), "0 photos without a fix in the list");
        usertest::ClickDlgButton(dialog, IDC_TRACK_CLOSE);
    });
}

}  // namespace
