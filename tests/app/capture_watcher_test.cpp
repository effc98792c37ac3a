// SPDX-License-Identifier: GPL-3.0-or-later
// The capture watcher: the path rules, the pending-photo table over real files, and photos saved
// into a watched folder (real inotify) that come out tagged as exiftool reads them.
#include <fcntl.h>
#include <unistd.h>

#include <sstream>

#include "tests/app/app_test_support.h"

using namespace apptest;

namespace {

TEST(CapturePaths, FileNameIndexFindsTheNameAfterTheLastSlash)
{
    const struct {
        const char16_t* path;
        int index;
    } cases[] = {
        {u"/Photos/IMG_0001.JPG", 8},
        {u"IMG_0001.JPG", 0},
        {u"", 0},
        {u"/Photos/", 8},
        {u"/IMG_0001.JPG", 1},
        {u"/a/b/c.jpg", 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileNameIndex(c.path), c.index) << Narrow(c.path);
}

TEST(CapturePaths, DestinationPathIsTheDestinationFolderAndTheFileName)
{
    const std::string longFolder = "/" + std::string(240, 'd');
    const struct {
        std::string destination;
        const char16_t* source;
        int fits;
        std::string path;
    } cases[] = {
        {"/Tagged", u"/Photos/IMG_0001.JPG", 1, "/Tagged/IMG_0001.JPG"},
        {"/Tagged/", u"/Photos/IMG_0001.JPG", 1, "/Tagged/IMG_0001.JPG"},
        {"", u"/Photos/IMG_0001.JPG", 1, "/IMG_0001.JPG"},
        {"/", u"/Photos/IMG_0001.JPG", 1, "/IMG_0001.JPG"},
        {"/Tagged", u"IMG_0001.JPG", 1, "/Tagged/IMG_0001.JPG"},
        // 241 + 1 + 17 = 259 characters: the most that fits.
        {longFolder, u"/Photos/IMG_0001_1234.JPG", 1, longFolder + "/IMG_0001_1234.JPG"},
        {longFolder, u"/Photos/IMG_0001_12345.JPG", 0, ""},
        {"/" + std::string(258, 'd'), u"/Photos/A.JPG", 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Config.SetDestinationDir(support::Wide(c.destination).c_str()));
        WCHAR buffer[MAX_PATH + 8];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(MakeDestinationPath(c.source, buffer), c.fits) << c.destination;
        EXPECT_EQ(buffer[MAX_PATH], u'#') << "written past the path's room";
        if (c.fits) {
            EXPECT_EQ(Narrow(buffer), c.path);
        } else {
            EXPECT_LT(lstrlenW(buffer), MAX_PATH);
        }
    }
    EXPECT_TRUE(Config.SetDestinationDir(u""));
}

class NotificationTable : public MainWindowTest {
protected:
    // Steps: "create NAME" and "update NAME" are notifications for the file NAME in the source
    // folder, "delete NAME" another event, "fix" a fix arriving.
    void Run(const std::vector<std::string>& steps)
    {
        for (const std::string& step : steps) {
            std::istringstream words(step);
            std::string verb;
            std::string name;
            words >> verb >> name;
            if (verb == "fix") {
                SetFix();
                continue;
            }
            if (verb == "jpeg") {
                Config.SetPhotoFiles(PhotoFiles::Jpeg);
                continue;
            }
            const std::u16string path = Wide(Source(name));
            // A close after writing: the photo's moment is now.
            if (verb == "update" && std::filesystem::exists(Source(name)))
                std::filesystem::last_write_time(Source(name), std::filesystem::file_time_type::clock::now());
            FILECHANGENOTIFY change{};
            change.dwRefCount = 1;
            change.fci.cbSize = sizeof change.fci;
            change.fci.wEventId = verb == "create" ? SHCNE_CREATE : verb == "update" ? SHCNE_UPDATEITEM : SHCNE_DELETE;
            change.fci.dwItem1 = reinterpret_cast<DWORD_PTR>(path.c_str());
            EXPECT_EQ(SendMessageW(window, WM_FILECHANGEINFO, 0, reinterpret_cast<LPARAM>(&change)), 0);
        }
    }

    static void SetFix()
    {
        WaitForSingleObject(FixLock, INFINITE);
        CurrentFix.SetLatitude("5012.3456");
        CurrentFix.SetLatitudeRef('N');
        CurrentFix.SetLongitude("00845.6789");
        CurrentFix.SetLongitudeRef('E');
        CurrentFix.SetAltitudeRef(0);
        CurrentFix.SetAltitude("112.4");
        FixValid = true;
        // Read half a second ago, as a reader that keeps up leaves it.
        const UtcMillis before = SystemUtcNow() - 500;
        RecentFixes.Record(&CurrentFix, before, before);
        ReleaseMutex(FixLock);
    }

    void Reset()
    {
        FixValid = false;
        RecentFixes.Clear();
        Config.SetPhotoFiles(PhotoFiles::JpegAndRaw);
        SendMessageW(ResultList, LB_RESETCONTENT, 0, 0);
        for (const std::string& folder : {folders.Source(), folders.Destination()}) {
            std::filesystem::remove_all(folder);
            std::filesystem::create_directory(folder);
        }
        for (const char* name : {"IMG_0001.JPG", "img_0001.jpg", "A.JPG", "a.jpg", "B.JPG", "B.TXT", "A.CR2"})
            WriteBytes(Source(name), photo);
        WriteBytes(Source("BAD.JPG"), {0xFF, 0xD8, 0x00, 0x01, 0x02});
        WriteBytes(Source("EMPTY.JPG"), {});
    }

    const std::vector<std::uint8_t> photo = PhotoBytes();
};

TEST_F(NotificationTable, EachSequenceOfNotificationsGivesItsLines)
{
    const struct {
        std::vector<std::string> steps;
        std::vector<std::string> lines;
    } cases[] = {
        // A photo is tagged when it is closed, not when it appears.
        {{"fix", "create IMG_0001.JPG"}, {}},
        {{"fix", "update img_0001.jpg"}, {"gps info written to img_0001.jpg"}},
        {{"fix", "update A.CR2"}, {"gps info written to A.CR2 (sidecar A.CR2.xmp)"}},
        {{"jpeg only", "fix", "update A.CR2"}, {}},
        {{"fix", "update B.TXT"}, {}},
        // A RAW file or another photo created meanwhile forgets nothing.
        {{"fix", "create A.JPG", "create A.CR2", "update A.CR2", "update A.JPG"},
         {"gps info written to A.CR2 (sidecar A.CR2.xmp)", "gps info written to A.JPG"}},
        {{"fix", "create A.JPG", "create B.JPG", "update B.JPG", "update A.JPG"},
         {"gps info written to B.JPG", "gps info written to A.JPG"}},
        // Each close tags again.
        {{"fix", "create A.JPG", "update A.JPG", "update A.JPG"},
         {"gps info written to A.JPG", "gps info written to A.JPG"}},
        {{"create A.JPG", "update A.JPG", "fix", "update A.JPG"},
         {"photo A.JPG taken, but no gps fix available", "gps info written to A.JPG"}},
        {{"fix", "update BAD.JPG"}, {"fail to write gps info to BAD.JPG: structure not supported: no segment marker at 2"}},
        {{"fix", "update EMPTY.JPG"}, {"fail to write gps info to EMPTY.JPG: not a JPEG"}},
        {{"fix", "update GONE.JPG"}, {"fail to write gps info to GONE.JPG: source not readable: No such file or directory"}},
        {{"fix", "create A.JPG", "delete A.JPG"}, {}},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const std::string& step : c.steps)
            name += step + "; ";
        SCOPED_TRACE(name);
        Reset();
        Run(c.steps);
        EXPECT_EQ(ResultLines(), c.lines);
        for (const std::string& line : c.lines) {
            const std::string written = "gps info written to ";
            if (line.rfind(written, 0) == 0 && line.find(" (sidecar ") == std::string::npos) {
                EXPECT_EQ(ExifToolFix(Destination(line.substr(written.size()))).size(), 3u) << line;
            }
        }
        EXPECT_EQ(ReadBytes(Source("A.JPG")), photo) << "the source photo was changed";
        for (const auto& entry : std::filesystem::directory_iterator(folders.Destination())) {
            const std::string file = entry.path().filename().string();
            EXPECT_TRUE(file == "A.JPG" || file == "B.JPG" || file == "img_0001.jpg" || file == "A.CR2" ||
                        file == "A.CR2.xmp")
                << file << " left behind";
        }
    }
}

TEST_F(NotificationTable, DestinationThatIsTheSourceOrDoesNotFitIsAWriterFailure)
{
    const std::string outsideLink = folders.Outside() + "/source-link";
    std::filesystem::create_directory_symlink(folders.Source(), outsideLink);
    const std::string deep = folders.Destination() + "/" + std::string(255 - folders.Destination().size(), 'd');
    const struct {
        std::string destination;
        std::string line;
    } cases[] = {
        {folders.Source() + "/", "fail to write gps info to A.JPG: same file as the source"},
        {folders.Source() + "/../source", "fail to write gps info to A.JPG: same file as the source"},
        {outsideLink, "fail to write gps info to A.JPG: same file as the source"},
        {deep, "fail to write gps info to A.JPG: destination path too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        Reset();
        std::filesystem::create_directory(deep);
        EXPECT_TRUE(Config.SetDestinationDir(support::Wide(c.destination).c_str()));
        Run({"fix", "create A.JPG", "update A.JPG"});
        EXPECT_EQ(ResultLines(), std::vector<std::string>{c.line});
        EXPECT_EQ(ReadBytes(Source("A.JPG")), photo) << "the source photo was changed";
        EXPECT_FALSE(std::filesystem::exists(deep + "/A.JPG"));
    }
}

TEST_F(NotificationTable, TheNewestLineIsInView)
{
    Reset();
    SetFix();
    for (int i = 0; i < 60; ++i)
        Run({"update BAD.JPG"});
    PumpFor(50);
    const LRESULT count = SendMessageW(ResultList, LB_GETCOUNT, 0, 0);
    ASSERT_EQ(count, 60);
    const LRESULT top = SendMessageW(ResultList, LB_GETTOPINDEX, 0, 0);
    EXPECT_GT(top, 0) << "the list did not scroll";
    RECT list;
    GetClientRect(ResultList, &list);
    // The last line is at most one view's height of lines below the top one.
    EXPECT_LE(count - 1 - top, (list.bottom - list.top) / 8);
}

TEST_F(NotificationTable, AbsentNotificationIsOnlyLogged)
{
    const std::size_t before = log.Text().size();
    EXPECT_EQ(SendMessageW(window, WM_FILECHANGEINFO, 0, 0), 0);
    EXPECT_EQ(log.Text().substr(before), "file change detected\nget an empty notification\n");
    EXPECT_TRUE(ResultLines().empty());
}

class CaptureEndToEnd : public MainWindowTest {
protected:
    static void ExpectFix(const std::string& path)
    {
        const std::vector<double> fix = ExifToolFix(path);
        ASSERT_EQ(fix.size(), 3u) << path << " has no GPS position";
        EXPECT_NEAR(fix[0], FixLatitude, 1e-5);
        EXPECT_NEAR(fix[1], FixLongitude, 1e-5);
        EXPECT_NEAR(fix[2], FixAltitude, 1e-3);
    }

    // Opens an existing file for writing and closes it, as a program that touches a photo again.
    static void Rewrite(const std::string& path)
    {
        const int fd = open(path.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        close(fd);
    }

    bool LinesReach(std::size_t count) const
    {
        return PumpUntil([count] { return ResultLines().size() >= count; });
    }

    const std::vector<std::uint8_t> photo = PhotoBytes();
};

TEST_F(CaptureEndToEnd, PhotoSavedInChunksOrMovedInComesOutTagged)
{
    StartReceiving();
    SendFix();

    const std::string name = "IMG_0001.JPG";
    const int fd = open(Source(name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    const std::size_t chunk = photo.size() / 3 + 1;
    for (std::size_t at = 0; at < photo.size(); at += chunk) {
        const std::size_t n = std::min(chunk, photo.size() - at);
        ASSERT_EQ(write(fd, photo.data() + at, n), static_cast<ssize_t>(n));
        PumpFor(50);
    }
    EXPECT_TRUE(ResultLines().empty()) << "a photo still being written was tagged";
    close(fd);
    ASSERT_TRUE(LinesReach(1));
    EXPECT_EQ(ResultLines()[0], "gps info written to " + name);
    EXPECT_NE(log.Text().find("destination file name = " + Destination(name) + "\n"), std::string::npos);
    ExpectFix(Destination(name));
    EXPECT_EQ(ReadBytes(Source(name)), photo);

    // Saved elsewhere and moved in.
    const std::string moved = "IMG_0002.JPG";
    ASSERT_TRUE(WriteBytes(folders.Outside() + "/" + moved, photo));
    std::filesystem::rename(folders.Outside() + "/" + moved, Source(moved));
    ASSERT_TRUE(LinesReach(2));
    EXPECT_EQ(ResultLines()[1], "gps info written to " + moved);
    ExpectFix(Destination(moved));
}

TEST_F(CaptureEndToEnd, PhotoWrittenInStepsIsTaggedAtEachCloseAndEndsWhole)
{
    // Created empty first, then appended to in three open, write, close steps.
    const std::string name = "IMG_0004.JPG";
    ASSERT_TRUE(WriteBytes(Source("OLD.JPG"), photo));
    // Past the file system clock's tick, so that OLD.JPG is older than the capture.
    PumpFor(30);
    StartReceiving();
    SendFix();
    ASSERT_TRUE(WriteBytes(Source(name), {}));
    ASSERT_TRUE(LinesReach(1));
    EXPECT_EQ(ResultLines()[0], "fail to write gps info to " + name + ": not a JPEG");
    EXPECT_FALSE(std::filesystem::exists(Destination(name)));
    const std::size_t chunk = photo.size() / 3 + 1;
    for (std::size_t at = 0; at < photo.size(); at += chunk) {
        const int fd = open(Source(name).c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        const std::size_t n = std::min(chunk, photo.size() - at);
        ASSERT_EQ(write(fd, photo.data() + at, n), static_cast<ssize_t>(n));
        close(fd);
        // Each close gets its own line (the kernel merges closes that are not read in between).
        ASSERT_TRUE(LinesReach(2 + at / chunk));
    }
    EXPECT_EQ(ResultLines().back(), "gps info written to " + name);
    ExpectFix(Destination(name));
    // Whole: the image data behind the grown Exif block is the photo's.
    const auto copy = ReadBytes(Destination(name));
    ASSERT_GT(copy.size(), photo.size());
    EXPECT_TRUE(std::equal(photo.begin() + 4 + (photo[4] << 8 | photo[5]), photo.end(),
                           copy.begin() + 4 + (copy[4] << 8 | copy[5]), copy.end()));

    // A photo from before the capture that is only opened and closed again is left alone.
    Rewrite(Source("OLD.JPG"));
    EXPECT_TRUE(PumpUntil([this] { return Count(log.Text(), "file update : " + Source("OLD.JPG")) == 1; }));
    PumpFor(50);
    EXPECT_FALSE(std::filesystem::exists(Destination("OLD.JPG")));
}

// Linux names are bytes: a name that is not UTF-8 is tagged under the same bytes, and its line shows
// those bytes as \xNN.
TEST_F(CaptureEndToEnd, NameThatIsNotUtf8IsTaggedUnderTheSameBytes)
{
    StartReceiving();
    SendFix();
    const std::string name = "IMG_\xE9t\xE9_\xFF.JPG";
    ASSERT_TRUE(WriteBytes(Source(name), photo));
    ASSERT_TRUE(LinesReach(1));
    EXPECT_EQ(ResultLines()[0], "gps info written to IMG_\\xE9t\\xE9_\\xFF.JPG");
    ExpectFix(Destination(name));
    EXPECT_EQ(ReadBytes(Source(name)), photo);
}

// The receiver loses its fix for a few seconds, a photo is saved in the middle: within max-gap of
// the fixes on both sides it is placed between them, beyond it keeps its no-fix line.
TEST_F(CaptureEndToEnd, PhotoSavedWithoutAFixIsPlacedFromTheFixesAroundTheGap)
{
    const struct {
        UtcMillis maxGap;
        bool placed;
    } cases[] = {{60000, true}, {1000, false}};
    StartReceiving();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maxGap);
        SetLateTaggingLimits(MatchLimits{c.maxGap, 1800000});
        SendMessageW(ResultList, LB_RESETCONTENT, 0, 0);
        std::filesystem::remove(Destination("GAP.JPG"));
        // To the hundredth NMEA gives, so that the sentences are read as soon as their time says.
        const UtcMillis t0 = SystemUtcNow() / 10 * 10;
        ASSERT_TRUE(receiver.Write(Epoch(t0, 10.0, true)));
        ASSERT_TRUE(PumpUntil([] { return FixValid.load(); }));
        PumpFor(500);
        ASSERT_TRUE(receiver.Write(Epoch(t0 + 500, 0, false)));
        ASSERT_TRUE(PumpUntil([] { return !FixValid.load(); }));
        // Saved at t0 + 1.5 s by its modification time, whenever its close is handled.
        const int fd = open(Source("GAP.JPG").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, photo.data(), photo.size()), static_cast<ssize_t>(photo.size()));
        const timespec times[2] = {{0, UTIME_OMIT}, {(t0 + 1500) / 1000, (t0 + 1500) % 1000 * 1000000}};
        ASSERT_EQ(futimens(fd, times), 0);
        close(fd);
        ASSERT_TRUE(LinesReach(1));
        EXPECT_EQ(ResultLines()[0], "photo GAP.JPG taken, but no gps fix available");
        usleep(1000000);
        ASSERT_TRUE(receiver.Write(Epoch(t0 + 1500 + 1500, 20.0, true)));
        ASSERT_TRUE(PumpUntil([] { return FixValid.load(); }));
        PumpFor(200);
        if (!c.placed) {
            EXPECT_EQ(ResultLines().size(), 1u);
            EXPECT_FALSE(std::filesystem::exists(Destination("GAP.JPG")));
            continue;
        }
        ASSERT_TRUE(LinesReach(2));
        EXPECT_EQ(ResultLines()[1], "gps info written to GAP.JPG from the track (3 s without a fix)");
        const std::vector<double> fix = ExifToolFix(Destination("GAP.JPG"));
        ASSERT_EQ(fix.size(), 3u);
        // Halfway between 50°10' and 50°20', less what the reader's delay moves the moment.
        EXPECT_NEAR(fix[0], 50 + 15.0 / 60, 0.02 * 10.0 / 60);
        EXPECT_NEAR(fix[2], FixAltitude, 1e-3);
    }
}

}  // namespace
