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
        SetField(Config.DestinationDir, std::size(Config.DestinationDir), c.destination);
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
    Config.DestinationDir[0] = 0;
}

class PendingPhotoTable : public MainWindowTest {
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
            const std::u16string path = Wide(Source(name));
            FILECHANGENOTIFY change{};
            change.dwRefCount = 1;
            change.fci.cbSize = sizeof change.fci;
            change.fci.wEventId = verb == "create" ? SHCNE_CREATE : verb == "update" ? SHCNE_UPDATEITEM : SHCNE_DELETE;
            change.fci.dwItem1 = reinterpret_cast<DWORD_PTR>(path.c_str());
            EXPECT_EQ(OnFileChangeInfo(window, reinterpret_cast<LPARAM>(&change)), 0);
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
        ReleaseMutex(FixLock);
    }

    void Reset()
    {
        PendingPhoto[0] = 0;
        FixValid = false;
        SendMessageW(ResultList, LB_RESETCONTENT, 0, 0);
        for (const std::string& folder : {folders.Source(), folders.Destination()}) {
            std::filesystem::remove_all(folder);
            std::filesystem::create_directory(folder);
        }
        for (const char* name : {"IMG_0001.JPG", "img_0001.jpg", "A.JPG", "a.jpg", "B.JPG", "B.TXT"})
            WriteBytes(Source(name), photo);
        WriteBytes(Source("BAD.JPG"), {0xFF, 0xD8, 0x00, 0x01, 0x02});
    }

    const std::vector<std::uint8_t> photo = PhotoBytes();
};

TEST_F(PendingPhotoTable, EachSequenceOfNotificationsGivesItsLinesAndPendingPhoto)
{
    const struct {
        std::vector<std::string> steps;
        std::vector<std::string> lines;
        std::string pending;  // file name, "" for none
    } cases[] = {
        {{"create IMG_0001.JPG"}, {}, "IMG_0001.JPG"},
        {{"create img_0001.jpg"}, {}, "img_0001.jpg"},
        {{"create a.Jpg"}, {}, "a.Jpg"},
        {{"create photojpg"}, {}, "photojpg"},
        {{"create a.jpeg"}, {}, ""},
        {{"create a.JP"}, {}, ""},
        {{"create a.gif"}, {}, ""},
        // A created file that is not a JPG forgets the photo still pending.
        {{"fix", "create A.JPG", "create B.TXT", "update A.JPG"}, {}, ""},
        {{"fix", "create A.JPG", "create B.JPG", "update A.JPG"}, {}, "B.JPG"},
        {{"fix", "create A.JPG", "create B.JPG", "update A.JPG", "update B.JPG"}, {"gps info written to B.JPG"}, ""},
        {{"fix", "create A.JPG", "update a.jpg"}, {}, "A.JPG"},
        {{"fix", "create A.JPG", "update A.JPG", "update A.JPG"}, {"gps info written to A.JPG"}, ""},
        {{"create A.JPG", "update A.JPG", "update A.JPG", "fix", "update A.JPG"},
         {"photo A.JPG taken, but no gps fix available", "photo A.JPG taken, but no gps fix available",
          "gps info written to A.JPG"},
         ""},
        {{"fix", "create BAD.JPG", "update BAD.JPG", "update BAD.JPG"}, {"fail to write gps info to BAD.JPG"}, ""},
        {{"fix", "update A.JPG"}, {}, ""},
        {{"fix", "create A.JPG", "delete A.JPG"}, {}, "A.JPG"},
    };
    for (const auto& c : cases) {
        std::string name;
        for (const std::string& step : c.steps)
            name += step + "; ";
        SCOPED_TRACE(name);
        Reset();
        Run(c.steps);
        EXPECT_EQ(ResultLines(), c.lines);
        EXPECT_EQ(Narrow(PendingPhoto), c.pending.empty() ? "" : Source(c.pending));
        for (const std::string& line : c.lines) {
            const std::string written = "gps info written to ";
            if (line.rfind(written, 0) == 0) {
                EXPECT_EQ(ExifToolFix(Destination(line.substr(written.size()))).size(), 3u) << line;
            }
        }
        EXPECT_EQ(ReadBytes(Source("A.JPG")), photo) << "the source photo was changed";
    }
}

TEST_F(PendingPhotoTable, DestinationThatIsTheSourceOrDoesNotFitIsAWriterFailure)
{
    const std::string outsideLink = folders.Outside() + "/source-link";
    std::filesystem::create_directory_symlink(folders.Source(), outsideLink);
    const std::string deep = folders.Destination() + "/" + std::string(255 - folders.Destination().size(), 'd');
    const std::string cases[] = {
        folders.Source() + "/",
        folders.Source() + "/../source",
        outsideLink,
        deep,
    };
    for (const std::string& destination : cases) {
        SCOPED_TRACE(destination);
        Reset();
        std::filesystem::create_directory(deep);
        SetField(Config.DestinationDir, std::size(Config.DestinationDir), destination);
        Run({"fix", "create A.JPG", "update A.JPG", "update A.JPG"});
        EXPECT_EQ(ResultLines(), std::vector<std::string>{"fail to write gps info to A.JPG"});
        EXPECT_EQ(Narrow(PendingPhoto), "");
        EXPECT_EQ(ReadBytes(Source("A.JPG")), photo) << "the source photo was changed";
        EXPECT_FALSE(std::filesystem::exists(deep + "/A.JPG"));
    }
}

TEST_F(PendingPhotoTable, AbsentNotificationIsOnlyLogged)
{
    const std::size_t before = log.Text().size();
    EXPECT_EQ(OnFileChangeInfo(window, 0), 0);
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

    // Touched again: already done.
    Rewrite(Source(name));
    EXPECT_TRUE(PumpUntil([this] { return Count(log.Text(), "file update : ") == 2; }));
    EXPECT_EQ(ResultLines().size(), 1u);

    // Saved elsewhere and moved in.
    const std::string moved = "IMG_0002.JPG";
    ASSERT_TRUE(WriteBytes(folders.Outside() + "/" + moved, photo));
    std::filesystem::rename(folders.Outside() + "/" + moved, Source(moved));
    ASSERT_TRUE(LinesReach(2));
    EXPECT_EQ(ResultLines()[1], "gps info written to " + moved);
    ExpectFix(Destination(moved));
}

TEST_F(CaptureEndToEnd, PhotoWithoutAFixIsTaggedOnItsNextChangeOnceOneArrives)
{
    StartReceiving();
    const std::string name = "IMG_0003.JPG";
    ASSERT_TRUE(WriteBytes(Source(name), photo));
    ASSERT_TRUE(LinesReach(1));
    EXPECT_EQ(ResultLines()[0], "photo " + name + " taken, but no gps fix available");
    EXPECT_FALSE(std::filesystem::exists(Destination(name)));

    SendFix();
    Rewrite(Source(name));
    ASSERT_TRUE(LinesReach(2));
    EXPECT_EQ(ResultLines()[1], "gps info written to " + name);
    ExpectFix(Destination(name));
}

}  // namespace
