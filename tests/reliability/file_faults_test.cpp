// SPDX-License-Identifier: GPL-3.0-or-later
// Faults of the disk and the folders while photos are captured, on real inotify and real files: a
// disk that fills during a write, a source photo that goes away, shrinks or is replaced before it is
// handled, destinations that cannot be written or that are the source itself, and a settings store
// that cannot be written at exit. Each gives its failure line, and no source byte ever changes.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include "tests/app/app_test_support.h"
#include "tests/reliability/reliability_support.h"

using namespace apptest;
using reliability::Whole;
namespace fs = std::filesystem;

namespace {

// The disk is full beyond limit bytes per file for as long as this lives: writes past it fail with
// EFBIG instead of ending the process.
class FullDisk {
public:
    explicit FullDisk(rlim_t limit)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = signal(SIGXFSZ, SIG_IGN);
        const rlimit full{limit, saved_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &full);
    }
    ~FullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, previous_);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
};

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class FileFaults : public MainWindowTest {
protected:
    void StartWithFix()
    {
        StartReceiving();
        SendFix();
    }

    // Written elsewhere and moved in, so that the source folder sees it whole at once.
    void MoveIn(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        ASSERT_TRUE(WriteBytes(folders.Outside() + "/" + name, bytes));
        fs::rename(folders.Outside() + "/" + name, Source(name));
    }

    // A photo saved after everything else: once its line is there, every earlier notification has
    // been handled.
    void ExpectCaptureStillWorks(std::size_t linesBefore)
    {
        MoveIn("NEXT.JPG", photo);
        EXPECT_TRUE(PumpUntil([&] {
            const std::vector<std::string> lines = ResultLines();
            return lines.size() > linesBefore && lines.back() == "gps info written to NEXT.JPG";
        }));
    }

    std::vector<std::string> LinesAfter(std::size_t first) const
    {
        const std::vector<std::string> lines = ResultLines();
        return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(first, lines.size())), lines.end()};
    }

    const std::vector<std::uint8_t> photo = PhotoBytes();
};

TEST_F(FileFaults, DiskThatFillsDuringTheWriteGivesTheFailureLineAndLeavesSourceAndSettingsAsTheyWere)
{
    StartWithFix();
    const std::string name = "IMG_0001.JPG";
    ASSERT_TRUE(WriteBytes(folders.Outside() + "/" + name, photo));
    const std::vector<std::uint8_t> store = ReadBytes(folders.Store());
    ASSERT_FALSE(store.empty());
    // Room for less than the settings file, so that the save at exit runs into the full disk too.
    const rlim_t room = store.size() / 2;
    {
        FullDisk full(room);
        fs::rename(folders.Outside() + "/" + name, Source(name));
        ASSERT_TRUE(PumpUntil([] { return !ResultLines().empty(); }));
        EXPECT_EQ(ResultLines(), std::vector<std::string>{"fail to write gps info to " + name + ": disk full: File too large"});
        // Changed in memory, as the settings dialog would; the exit cannot write it.
        EXPECT_TRUE(Config.SetDestinationDir(support::Wide(folders.Outside()).c_str()));
        DestroyWindow(window);
    }
    EXPECT_EQ(ReadBytes(Source(name)), photo) << "the source photo was changed";
    EXPECT_EQ(FolderEntries(folders.Destination()), std::vector<std::string>{}) << "a partial copy was left";
    EXPECT_EQ(ReadBytes(folders.Store()), store) << "the settings file was damaged";
    EXPECT_EQ(FolderEntries(folders.Config() + "/korvalo"), std::vector<std::string>{"registry.reg"})
        << "a temporary file was left beside the settings";
}

// A destination on a small file system of its own that fills during the copy: the failure line says
// so, nothing is left on it, and once there is room again the next photo is tagged. Mounting needs
// the right to; elsewhere the file-size limit above stands in.
TEST_F(FileFaults, FullSmallFileSystemGivesDiskFullAndLeavesNothing)
{
    const std::string small = folders.Root() + "/small";
    fs::create_directory(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    EXPECT_TRUE(Config.SetDestinationDir(support::Wide(small).c_str()));
    StartWithFix();
    photo::Description d = photo::CameraPhoto();
    d.fileSize = 200000;
    MoveIn("BIG.JPG", photo::Build(d));
    EXPECT_TRUE(PumpUntil([] { return !ResultLines().empty(); }));
    EXPECT_EQ(ResultLines(), std::vector<std::string>{"fail to write gps info to BIG.JPG: disk full: No space left on device"});
    EXPECT_EQ(FolderEntries(small), std::vector<std::string>{}) << "a partial copy was left";
    ExpectCaptureStillWorks(1);
    EXPECT_TRUE(Whole(photo, ReadBytes(small + "/NEXT.JPG")));
    EXPECT_TRUE(Config.SetDestinationDir(support::Wide(folders.Destination()).c_str()));
    EXPECT_EQ(umount2(small.c_str(), MNT_DETACH), 0);
}

TEST_F(FileFaults, SourceThatChangesBeforeItIsHandledGivesItsFailureLineAndKeepsItsBytes)
{
    using Change = std::function<void(const std::string& path)>;
    const std::vector<std::uint8_t> cut(photo.begin(), photo.begin() + 100);
    const std::vector<std::uint8_t> notAPhoto = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o', '\n'};
    const auto save = [&](const std::string& path) { ASSERT_TRUE(WriteBytes(path, photo)); };
    const struct {
        const char* what;
        Change change;
        std::vector<std::string> lines;
        const std::vector<std::uint8_t>* left;  // what the source holds afterwards; null when gone
    } cases[] = {
        {"deleted once closed",
         [&](const std::string& path) {
             save(path);
             fs::remove(path);
         },
         {"fail to write gps info to A.JPG: source not readable: No such file or directory"}, nullptr},
        // The camera gave up on it: the kernel reports no close of a file that is gone.
        {"deleted before it was closed",
         [&](const std::string& path) {
             const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(write(fd, photo.data(), photo.size()), static_cast<ssize_t>(photo.size()));
             fs::remove(path);
             close(fd);
         },
         {}, nullptr},
        {"cut short once closed",
         [&](const std::string& path) {
             save(path);
             fs::resize_file(path, cut.size());
         },
         {"fail to write gps info to A.JPG: photo is cut short: the photo ends in the segment at 2"}, &cut},
        {"cut short before it was closed",
         [&](const std::string& path) {
             const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(write(fd, photo.data(), photo.size()), static_cast<ssize_t>(photo.size()));
             ASSERT_EQ(ftruncate(fd, static_cast<off_t>(cut.size())), 0);
             close(fd);
         },
         {"fail to write gps info to A.JPG: photo is cut short: the photo ends in the segment at 2"}, &cut},
        // The replacement arrives as a new file of that name: it is tried, and refused, too.
        {"replaced once closed",
         [&](const std::string& path) {
             save(path);
             ASSERT_TRUE(WriteBytes(folders.Outside() + "/other", notAPhoto));
             fs::rename(folders.Outside() + "/other", path);
         },
         {"fail to write gps info to A.JPG: not a JPEG", "fail to write gps info to A.JPG: not a JPEG"}, &notAPhoto},
    };
    StartWithFix();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t first = ResultLines().size();
        // Nothing is pumped meanwhile: the notifications wait until the change is complete.
        c.change(Source("A.JPG"));
        ExpectCaptureStillWorks(first);
        std::vector<std::string> expected = c.lines;
        expected.push_back("gps info written to NEXT.JPG");
        EXPECT_EQ(LinesAfter(first), expected);
        if (c.left != nullptr) {
            EXPECT_EQ(ReadBytes(Source("A.JPG")), *c.left) << "the source was changed";
        } else {
            EXPECT_FALSE(fs::exists(Destination("A.JPG")));
        }
        fs::remove(Source("A.JPG"));
        fs::remove(Destination("A.JPG"));
        fs::remove(Source("NEXT.JPG"));
    }
}

TEST_F(FileFaults, DestinationThatCannotBeWrittenOrIsTheSourceGivesTheFailureLine)
{
    const std::string plainFile = folders.Root() + "/plain";
    ASSERT_TRUE(WriteBytes(plainFile, {'x'}));
    const struct {
        const char* what;
        std::string folder;
        // Run once the photo is in the source folder, before its notifications are handled.
        std::function<void(const std::string& source, const std::string& destination)> prepare;
        std::string line;
        bool folderGone;
    } cases[] = {
        {"hard link of the source photo", folders.Destination(),
         [](const std::string& source, const std::string& destination) { fs::create_hard_link(source, destination); },
         "fail to write gps info to A.JPG: same file as the source", false},
        // A link, a FIFO or a folder of the photo's name is replaced, never written through or waited on.
        {"symbolic link to the source photo", folders.Destination(),
         [](const std::string& source, const std::string& destination) { fs::create_symlink(source, destination); },
         "gps info written to A.JPG", false},
        {"FIFO", folders.Destination(),
         [](const std::string&, const std::string& destination) { ASSERT_EQ(mkfifo(destination.c_str(), 0644), 0); },
         "gps info written to A.JPG", false},
        {"folder", folders.Destination(),
         [](const std::string&, const std::string& destination) { fs::create_directory(destination); },
         "fail to write gps info to A.JPG: destination not writable: Is a directory", false},
        // Last: the photo is kept for when the folder is there, and would be tried at the next case.
        {"missing folder", folders.Root() + "/missing", nullptr,
         "fail to write gps info to A.JPG: destination not writable: No such file or directory", true},
        {"folder under a regular file", plainFile + "/tagged", nullptr,
         "fail to write gps info to A.JPG: destination not writable: Not a directory", true},
    };
    StartWithFix();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(Config.SetDestinationDir(support::Wide(c.folder).c_str()));
        const std::size_t first = ResultLines().size();
        ASSERT_TRUE(WriteBytes(Source("A.JPG"), photo));
        if (c.prepare)
            c.prepare(Source("A.JPG"), c.folder + "/A.JPG");
        ASSERT_TRUE(PumpUntil([&] { return ResultLines().size() > first; }));
        std::vector<std::string> lines{c.line};
        if (c.folderGone)
            lines.push_back("destination dir " + c.folder + " does not exist");
        EXPECT_TRUE(PumpUntil([&] { return LinesAfter(first) == lines; })) << testing::PrintToString(LinesAfter(first));
        EXPECT_EQ(ReadBytes(Source("A.JPG")), photo) << "the source photo was changed";
        EXPECT_FALSE(fs::exists(folders.Root() + "/missing"));
        if (c.line.rfind("gps info written", 0) == 0) {
            ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(folders.Destination() + "/A.JPG")));
            EXPECT_TRUE(Whole(photo, ReadBytes(folders.Destination() + "/A.JPG")));
        }
        fs::remove(Source("A.JPG"));
        fs::remove(folders.Destination() + "/A.JPG");
        for (const std::string& left : FolderEntries(folders.Destination()))
            ADD_FAILURE() << left << " left in the destination";
    }
}

// Something named like a photo that is no regular file gets its failure line at once, and the photos
// after it are tagged as they come.
TEST_F(FileFaults, SourceThatIsNoRegularFileGetsItsLineAtOnceAndNeverBlocks)
{
    StartWithFix();
    ASSERT_EQ(mkfifo(Source("FIFO.JPG").c_str(), 0644), 0);
    fs::create_directory_symlink(folders.Outside(), Source("FOLDER.JPG"));
    fs::create_symlink("/dev/zero", Source("ZERO.JPG"));
    ASSERT_TRUE(PumpUntil([] { return ResultLines().size() >= 3; }));
    std::vector<std::string> lines = ResultLines();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"fail to write gps info to FIFO.JPG: source not a regular file",
                                               "fail to write gps info to FOLDER.JPG: source not a regular file",
                                               "fail to write gps info to ZERO.JPG: source not a regular file"}));
    ExpectCaptureStillWorks(3);
}

// A camera that saves RAW and JPEG side by side, and several writers at once: every photo gets its line
// and its copy, each as its source was at its last close.
TEST_F(FileFaults, PhotosWrittenAtTheSameTimeAreEachTagged)
{
    StartWithFix();
    constexpr int kPhotos = 500;
    constexpr int kRawPhotos = kPhotos / 50;
    std::vector<int> open;
    for (int i = 0; i < kPhotos; ++i) {
        const std::string name = "IMG_" + std::to_string(1000 + i);
        const int fd = ::open(Source(name + ".JPG").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        open.push_back(fd);
        if (i % 50 == 0) {
            ASSERT_TRUE(WriteBytes(Source(name + ".CR2"), {'r', 'a', 'w'}));
        }
    }
    PumpFor(20);
    for (int fd : open) {
        ASSERT_EQ(write(fd, photo.data(), photo.size()), static_cast<ssize_t>(photo.size()));
        close(fd);
    }
    ASSERT_TRUE(PumpUntil([] { return ResultLines().size() >= kPhotos + kRawPhotos; }));
    const std::vector<std::string> lines = ResultLines();
    EXPECT_EQ(static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                  return l.rfind("gps info written to IMG_", 0) == 0;
              })),
              kPhotos + kRawPhotos);
    // Each RAW file's copy has its sidecar beside it.
    EXPECT_EQ(FolderEntries(folders.Destination()).size(), static_cast<std::size_t>(kPhotos + 2 * kRawPhotos));
    EXPECT_TRUE(Whole(photo, ReadBytes(Destination("IMG_1499.JPG"))));
}

// The window kept busy while more changes arrive than the kernel queues: a line says so, and every
// photo of the capture without its tagged copy is tagged from a look at the folder.
TEST_F(FileFaults, LostNotificationsGiveALineAndTheFolderIsLookedAtAgain)
{
    StartWithFix();
    std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
    long queued = 0;
    limit >> queued;
    if (queued <= 0 || queued > 100000)
        GTEST_SKIP() << "cannot read the kernel's event queue length";
    ASSERT_TRUE(WriteBytes(Source("EARLY.JPG"), photo));
    ASSERT_TRUE(PumpUntil([] { return ResultLines().size() == 1; }));
    // Two events each (created, closed): more than the queue holds, and the photos after them are lost.
    for (long i = 0; i < queued / 2 + 16; ++i)
        ASSERT_TRUE(WriteBytes(Source("note" + std::to_string(i) + ".txt"), {}));
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(WriteBytes(Source("LATE_" + std::to_string(i) + ".JPG"), photo));
    ASSERT_TRUE(PumpUntil([] {
        const std::vector<std::string> lines = ResultLines();
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& l) { return l.rfind("gps info written to LATE_", 0) == 0; }) == 5;
    }));
    const std::vector<std::string> lines = ResultLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "some changes were not reported, looking at the source folder again"), 1);
    // EARLY.JPG has its copy already: it is not tagged again.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "gps info written to EARLY.JPG"), 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(Whole(photo, ReadBytes(Destination("LATE_" + std::to_string(i) + ".JPG"))));
}

// Root may write into any folder, so these run as an ordinary user.
class ReadOnlyFolders : public FileFaults {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            FileFaults::SetUp();
    }
    void TearDown() override
    {
        if (geteuid() == 0)
            return;
        // Back to writable, so that the test's folders can be removed whatever the test reached.
        chmod((folders.Config() + "/korvalo").c_str(), 0700);
        chmod(folders.Destination().c_str(), 0755);
        FileFaults::TearDown();
    }
};

TEST_F(ReadOnlyFolders, DestinationAndSettingsFoldersThatCannotBeWrittenKeepWhatTheyHold)
{
    if (geteuid() == 0) {
        EXPECT_EQ(reliability::RunCurrentTestAsOrdinaryUser(), 0);
        return;
    }
    const std::string settingsFolder = folders.Config() + "/korvalo";
    ASSERT_EQ(chmod(folders.Destination().c_str(), 0555), 0);
    StartWithFix();
    ASSERT_TRUE(WriteBytes(Source("A.JPG"), photo));
    ASSERT_TRUE(PumpUntil([] { return !ResultLines().empty(); }));
    EXPECT_EQ(ResultLines(), std::vector<std::string>{"fail to write gps info to A.JPG: destination not writable: Permission denied"});
    EXPECT_EQ(ReadBytes(Source("A.JPG")), photo) << "the source photo was changed";
    EXPECT_TRUE(fs::is_empty(folders.Destination()));

    const std::vector<std::uint8_t> store = ReadBytes(folders.Store());
    ASSERT_FALSE(store.empty());
    ASSERT_EQ(chmod(settingsFolder.c_str(), 0555), 0);
    EXPECT_TRUE(Config.SetDestinationDir(support::Wide(folders.Outside()).c_str()));
    DestroyWindow(window);
    EXPECT_EQ(ReadBytes(folders.Store()), store) << "the previous settings file did not survive";
    EXPECT_EQ(FolderEntries(settingsFolder), std::vector<std::string>{"registry.reg"});
}

} // namespace
