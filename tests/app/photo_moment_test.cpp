// SPDX-License-Identifier: GPL-3.0-or-later
// Each photo at the position of its own moment: a receiver that moves a minute of latitude a
// second, and photos whose notifications are handled late, after a stall of the whole program or
// behind a queue of others.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>

#include <atomic>
#include <map>
#include <thread>

#include "tests/app/app_test_support.h"
#include "tests/app/process.h"

using namespace apptest;

namespace {

constexpr UtcMillis kFixIntervalMs = 250;

// The receiver's latitude at a moment: 50° and a minute for each second since start.
double MinutesAt(UtcMillis moment, UtcMillis start)
{
    return static_cast<double>(moment - start) / 1000.0;
}

// Plays a moving receiver on the pty until destroyed, one epoch each kFixIntervalMs, also while the
// program reading it is stopped (the line holds what it is sent meanwhile).
class MovingReceiver {
public:
    explicit MovingReceiver(const Pty& pty) : start(SystemUtcNow() / 1000 * 1000 - 1000)
    {
        play = std::thread([this, &pty] {
            while (playing) {
                const UtcMillis now = SystemUtcNow();
                pty.Write(Epoch(now, MinutesAt(now, start), true));
                usleep(static_cast<useconds_t>(kFixIntervalMs * 1000));
            }
        });
    }
    ~MovingReceiver()
    {
        playing = false;
        play.join();
    }

    const UtcMillis start;

private:
    std::atomic<bool> playing{true};
    std::thread play;
};

// Latitudes of the tagged copies in folder by file name, read by exiftool in one run.
std::map<std::string, double> Latitudes(const std::string& folder)
{
    std::map<std::string, double> found;
    const std::string command = "exiftool -q -m -n -p '$FileName $GPSLatitude' '" + folder + "' 2>/dev/null";
    FILE* out = popen(command.c_str(), "r");
    char name[512];
    double latitude = 0;
    while (out != nullptr && std::fscanf(out, "%511s %lf", name, &latitude) == 2)
        found[name] = latitude;
    if (out != nullptr)
        pclose(out);
    return found;
}

UtcMillis ModifiedAt(const std::string& path)
{
    struct stat info {};
    stat(path.c_str(), &info);
    return static_cast<UtcMillis>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

// Within one fix (and the reader's delay) of where the receiver was at the photo's close.
void ExpectAtItsMoment(const std::string& folder, const std::vector<std::string>& sources, UtcMillis start)
{
    const std::map<std::string, double> latitudes = Latitudes(folder);
    for (const std::string& source : sources) {
        const std::string name = source.substr(source.rfind('/') + 1);
        const auto found = latitudes.find(name);
        ASSERT_NE(found, latitudes.end()) << name << " has no position";
        const double minutes = (found->second - 50.0) * 60.0;
        const double expected = MinutesAt(ModifiedAt(source), start);
        EXPECT_LE(minutes, expected + 0.05) << name << ": a fix from after its moment";
        EXPECT_GE(minutes, expected - 2.0 * kFixIntervalMs / 1000.0) << name << ": more than a fix before its moment";
    }
}

// Saves a probe photo until it comes out tagged: the watch is up and fixes arrive.
bool TaggingBegun(const TestFolders& folders)
{
    const std::string probe = folders.Source() + "/PROBE.JPG";
    return PumpUntil([&] {
        WriteBytes(probe, PhotoBytes());
        Sleep(200);
        return std::filesystem::exists(folders.Destination() + "/PROBE.JPG");
    });
}

const Process::Environment NoDisplay{
    {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}};

TEST(PhotoMoment, PhotosSavedWhileTheProgramIsStoppedGetThePositionsOfTheirMoments)
{
    TestFolders folders;
    Pty receiver;
    ASSERT_TRUE(receiver.IsOpen());
    Process korvalo({KORVALO_PROGRAM, "--headless", "--port", receiver.SlavePath(), "--source", folders.Source(),
                     "--destination", folders.Destination()},
                    NoDisplay);
    ASSERT_TRUE(korvalo.Started());
    ASSERT_TRUE(receiver.WaitUntilRaw());
    MovingReceiver moving(receiver);
    ASSERT_TRUE(TaggingBegun(folders));

    korvalo.Send(SIGSTOP);
    std::vector<std::string> sources;
    for (int i = 1; i <= 3; ++i) {
        Sleep(1000);
        sources.push_back(folders.Source() + "/IMG_000" + std::to_string(i) + ".JPG");
        ASSERT_TRUE(WriteBytes(sources.back(), PhotoBytes()));
    }
    Sleep(500);
    korvalo.Send(SIGCONT);
    ASSERT_TRUE(PumpUntil([&] { return Latitudes(folders.Destination()).size() == 4; })) << korvalo.ErrorText();
    ExpectAtItsMoment(folders.Destination(), sources, moving.start);
    korvalo.Terminate();
}

// Killed while capturing, photos saved meanwhile, started again: a photo the track of the killed
// capture covers is tagged from it, one saved long after gets its no-fix line; both lines say so.
TEST(PhotoMoment, PhotosSavedWhileTheProgramWasDownAreHandledAtTheNextStart)
{
    TestFolders folders;
    Pty receiver;
    ASSERT_TRUE(receiver.IsOpen());
    const std::vector<std::string> arguments{KORVALO_PROGRAM, "--headless", "--port", receiver.SlavePath(), "--source",
                                             folders.Source(), "--destination", folders.Destination()};
    {
        Process korvalo(arguments, NoDisplay);
        ASSERT_TRUE(korvalo.Started());
        ASSERT_TRUE(receiver.WaitUntilRaw());
        MovingReceiver moving(receiver);
        ASSERT_TRUE(TaggingBegun(folders));
        Sleep(1500);
        EXPECT_EQ(128 + SIGKILL, korvalo.Signal(SIGKILL));
    }
    ASSERT_TRUE(WriteBytes(folders.Source() + "/NEAR.JPG", PhotoBytes()));
    ASSERT_TRUE(WriteBytes(folders.Source() + "/LATE.JPG", PhotoBytes()));
    // Saved ten minutes after the track ends, by its modification time.
    const timespec late[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 600, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, (folders.Source() + "/LATE.JPG").c_str(), late, 0));

    Process again(arguments, NoDisplay);
    ASSERT_TRUE(again.Started());
    std::vector<std::string> lines;
    // Each line behind its date and time.
    while (lines.size() < 2) {
        const std::string line = again.NextLine();
        if (line.empty())
            break;
        const std::string text = line.substr(line.find(' ', line.find(' ') + 1) + 1);
        // The run's own first line says what it captures from.
        if (text.rfind("korvalo ", 0) != 0)
            lines.push_back(text);
    }
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "gps info written to NEAR.JPG from the track (saved while Korvalo was not running)",
                         "photo LATE.JPG taken while Korvalo was not running, but no gps fix available"}))
        << again.ErrorText();
    EXPECT_EQ(Latitudes(folders.Destination()).count("NEAR.JPG"), 1u);
    again.Terminate();
}

class PhotoQueue : public MainWindowTest {};

// Many photos copied in at once: each is handled after those before it, yet gets the position of
// its own close.
TEST_F(PhotoQueue, PhotosCopiedInAtOnceGetThePositionsOfTheirCloses)
{
    StartReceiving();
    MovingReceiver moving(receiver);
    ASSERT_TRUE(PumpUntil([] { return FixValid.load(); }));
    PumpFor(500);
    std::vector<std::string> sources;
    const std::vector<std::uint8_t> photo = PhotoBytes();
    // Written without letting the window handle anything, over two seconds.
    for (int i = 0; i < 200; ++i) {
        sources.push_back(Source("IMG_" + std::to_string(1000 + i) + ".JPG"));
        ASSERT_TRUE(WriteBytes(sources.back(), photo));
        usleep(10000);
    }
    // The backlog's records may not all fit on the track point current then; the track says so once.
    const auto photoLines = [] {
        std::vector<std::string> lines = ResultLines();
        std::erase_if(lines, [](const std::string& line) {
            return line.find(".gpx: photos past ") != std::string::npos &&
                   line.ends_with(" on one track point are counted, not recorded");
        });
        return lines;
    };
    ASSERT_TRUE(PumpUntil([&] { return photoLines().size() >= sources.size(); }));
    EXPECT_LE(ResultLines().size(), sources.size() + 1);
    for (const std::string& line : photoLines())
        EXPECT_EQ(line.rfind("gps info written to IMG_", 0), 0u) << line;
    ExpectAtItsMoment(folders.Destination(), sources, moving.start);
}

}  // namespace
