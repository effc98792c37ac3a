// SPDX-License-Identifier: GPL-3.0-or-later
// Weeks without anybody watching, with the program started as the service starts it: a kill -9 in
// the middle of a copy, a second program on the same settings or the same receiver, the end of a
// run with a backlog of photos, and a destination that refuses photos for a while.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "tests/app/app_test_support.h"
#include "tests/app/process.h"
#include "tests/reliability/reliability_support.h"

using namespace apptest;
using reliability::Whole;
namespace fs = std::filesystem;

namespace {

const Process::Environment NoDisplay = {
    {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}};

Process::Environment Merged(Process::Environment more)
{
    more.insert(NoDisplay.begin(), NoDisplay.end());
    return more;
}

// The bound on ending; the sanitizers' instrumentation of every allocation and exit makes the same
// work several times slower there.
#ifdef KORVALO_INSTRUMENTED
constexpr auto kEndBound = std::chrono::seconds(10);
#else
constexpr auto kEndBound = std::chrono::seconds(2);
#endif

bool IsTemporary(const std::string& name)
{
    return name.rfind(".korvalo-", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".tmp";
}

int Temporaries(const std::string& folder)
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        count += IsTemporary(entry.path().filename().string()) ? 1 : 0;
    return count;
}

class Unattended : public ::testing::Test {
protected:
    std::unique_ptr<Process> Start(Process::Environment environment = {})
    {
        auto korvalo = std::make_unique<Process>(
            std::vector<std::string>{KORVALO_PROGRAM, "--headless", "--port", port, "--source", folders.Source(),
                                     "--destination", folders.Destination()},
            Merged(std::move(environment)));
        return korvalo;
    }

    // Up and tagging: photos are moved in until one is tagged with a fix. The lines read on the way
    // are kept in said.
    bool Tagging(Process& korvalo)
    {
        for (int photo = 0; photo < 60 && korvalo.Running(); ++photo) {
            const std::string name = "WARM_" + std::to_string(next++) + ".JPG";
            if (!WriteBytes(folders.Outside() + "/" + name, PhotoBytes()))
                return false;
            fs::rename(folders.Outside() + "/" + name, folders.Source() + "/" + name);
            for (std::string line = korvalo.NextLine(500); !line.empty(); line = korvalo.NextLine(100)) {
                said += line + "\n";
                if (line.find("gps info written to " + name) != std::string::npos)
                    return true;
            }
        }
        return false;
    }

    void MoveIn(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        ASSERT_TRUE(WriteBytes(folders.Outside() + "/" + name, bytes));
        fs::rename(folders.Outside() + "/" + name, folders.Source() + "/" + name);
    }

    // The lines until one holds what, within ms; all of them, kept in said too.
    std::string LinesUntil(Process& korvalo, const std::string& what, int ms)
    {
        std::string lines;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (lines.find(what) == std::string::npos && std::chrono::steady_clock::now() < end) {
            const std::string line = korvalo.NextLine(200);
            if (!line.empty())
                lines += line + "\n";
        }
        said += lines;
        return lines;
    }

    TestFolders folders;
    Process replay{{KORVALO_NMEA_REPLAY, "--rate", "20"}};
    const std::string port = replay.NextLine();
    std::string said;
    int next = 0;
};

// kill -9 the moment a temporary copy appears: the next start removes what was left, says so once,
// and every copy in the destination is whole.
TEST_F(Unattended, TemporaryCopiesLeftByAKilledProgramGoAtTheNextStart)
{
    ASSERT_FALSE(port.empty());
    // Large enough that the copy is still being written when the kill comes.
    std::vector<std::uint8_t> large = PhotoBytes();
    large.resize(large.size() + (4 << 20), 0x5A);
    int left = 0;
    for (int kill = 0; kill < 10; ++kill) {
        SCOPED_TRACE(kill);
        auto korvalo = Start();
        ASSERT_TRUE(Tagging(*korvalo)) << said << korvalo->ErrorText();
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(inotify_add_watch(watch, folders.Destination().c_str(), IN_CREATE), 0);
        const std::string name = "BIG_" + std::to_string(kill) + ".JPG";
        ASSERT_TRUE(WriteBytes(folders.Outside() + "/" + name, large));
        fs::rename(folders.Outside() + "/" + name, folders.Source() + "/" + name);
        alignas(inotify_event) char events[4096];
        bool seen = false;
        while (!seen) {
            const ssize_t n = read(watch, events, sizeof events);
            ASSERT_GT(n, 0);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                seen = seen || (event->len > 0 && IsTemporary(event->name));
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        EXPECT_EQ(korvalo->Signal(SIGKILL), 128 + SIGKILL);
        close(watch);
        left += Temporaries(folders.Destination());
    }
    ASSERT_GT(left, 0) << "no kill came while a copy was written";

    said.clear();
    auto korvalo = Start();
    ASSERT_TRUE(Tagging(*korvalo)) << said << korvalo->ErrorText();
    EXPECT_EQ(Count(said, "unfinished copies left in " + folders.Destination()), 1) << said;
    EXPECT_EQ(Temporaries(folders.Destination()), 0);
    for (const auto& entry : fs::directory_iterator(folders.Destination())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(Whole(ReadBytes(folders.Source() + "/" + name), ReadBytes(entry.path().string()))) << name;
    }
    EXPECT_EQ(korvalo->Signal(SIGTERM), 0);
}

// A temporary copy that a running program holds is not another's leftover; a file that only looks
// like one is no copy of ours and stays.
TEST_F(Unattended, OnlyUnheldTemporaryCopiesAreRemoved)
{
    ASSERT_FALSE(port.empty());
    const std::string held = folders.Destination() + "/.korvalo-0000abcd.tmp";
    const std::string unheld = folders.Destination() + "/.korvalo-0000beef.tmp";
    const std::string other = folders.Destination() + "/.korvalo-notours.tmp";
    for (const std::string& path : {held, unheld, other})
        ASSERT_TRUE(WriteBytes(path, {1, 2, 3}));
    const int lock = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    auto korvalo = Start();
    ASSERT_TRUE(Tagging(*korvalo)) << said << korvalo->ErrorText();
    EXPECT_NE(said.find("removed 1 unfinished copies left in " + folders.Destination()), std::string::npos) << said;
    EXPECT_TRUE(fs::exists(held));
    EXPECT_FALSE(fs::exists(unheld));
    EXPECT_TRUE(fs::exists(other));
    close(lock);
    EXPECT_EQ(korvalo->Signal(SIGTERM), 0);
}

// The same settings from another session (another runtime folder) find the first program and end;
// another program on the same receiver is told who has it.
TEST_F(Unattended, OneProgramPerSettingsAndOneCapturePerReceiver)
{
    ASSERT_FALSE(port.empty());
    auto first = Start();
    ASSERT_TRUE(Tagging(*first)) << said << first->ErrorText();

    const std::string otherRuntime = folders.Root() + "/runtime2";
    ASSERT_EQ(mkdir(otherRuntime.c_str(), 0700), 0);
    auto sameSettings = Start({{"XDG_RUNTIME_DIR", otherRuntime}});
    // 1: it was given settings to store, and the running one holds them.
    EXPECT_EQ(sameSettings->WaitPumping(), 1);
    EXPECT_NE(sameSettings->ErrorText().find("already running"), std::string::npos) << sameSettings->ErrorText();

    const std::string otherConfig = folders.Root() + "/config2";
    fs::create_directory(otherConfig);
    auto sameReceiver = Start({{"XDG_RUNTIME_DIR", otherRuntime}, {"XDG_CONFIG_HOME", otherConfig}});
    EXPECT_EQ(sameReceiver->WaitPumping(), 0);
    EXPECT_EQ(sameReceiver->ErrorText().find("ERROR: failed to open com port\n" + port +
                                             ": the device is in use by another program (process " +
                                             std::to_string(first->Pid()) + ")\n"),
              0u)
        << sameReceiver->ErrorText();

    // The first one went on tagging all the while, alone.
    EXPECT_TRUE(Tagging(*first)) << said;
    EXPECT_EQ(first->Signal(SIGTERM), 0);
}

// SIGTERM with thousands of photos waiting: the program ends within 2 s with exit code 0, every photo
// it called tagged is whole, and one line says how many it left.
TEST_F(Unattended, SigtermWithABacklogEndsPromptlyAndSaysHowManyWereLeft)
{
    ASSERT_FALSE(port.empty());
    auto korvalo = Start();
    ASSERT_TRUE(Tagging(*korvalo)) << said << korvalo->ErrorText();
    constexpr int kPhotos = 20000;
    const std::string original = folders.Outside() + "/original.jpg";
    ASSERT_TRUE(WriteBytes(original, PhotoBytes()));
    for (int i = 0; i < kPhotos; ++i)
        ASSERT_EQ(link(original.c_str(), (folders.Outside() + "/Q_" + std::to_string(i) + ".JPG").c_str()), 0);
    for (int i = 0; i < kPhotos; ++i) {
        const std::string name = "/Q_" + std::to_string(i) + ".JPG";
        fs::rename(folders.Outside() + name, folders.Source() + name);
    }
    // Busy with the backlog.
    const std::string first = korvalo->NextLine();
    ASSERT_NE(first.find("gps info written to Q_"), std::string::npos) << first;

    const auto asked = std::chrono::steady_clock::now();
    kill(korvalo->Pid(), SIGTERM);
    EXPECT_EQ(korvalo->WaitPumping(), 0) << korvalo->ErrorText();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, kEndBound);

    int tagged = 1;
    int left = -1;
    for (std::string line = korvalo->NextLine(100); !line.empty(); line = korvalo->NextLine(100)) {
        tagged += line.find("gps info written to Q_") != std::string::npos ? 1 : 0;
        if (const std::size_t at = line.find("ending: "); at != std::string::npos)
            left = std::stoi(line.substr(at + 8));
    }
    ASSERT_GT(left, 0) << "no line with the photos left";
    EXPECT_LE(tagged + left, kPhotos);
    int copies = 0;
    for (const auto& entry : fs::directory_iterator(folders.Destination())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("Q_", 0) != 0)
            continue;
        ++copies;
        EXPECT_TRUE(Whole(ReadBytes(original), ReadBytes(entry.path().string()))) << name;
    }
    EXPECT_EQ(copies, tagged);
}

// The destination folder goes and comes back: the photos it refused meanwhile are tagged within the
// 10 s of the retry with no new photo, each with a line that says so; a photo refused for its own
// fault is not tried again.
TEST_F(Unattended, PhotosRefusedByAMissingDestinationAreTaggedWhenItIsBack)
{
    ASSERT_FALSE(port.empty());
    auto korvalo = Start();
    ASSERT_TRUE(Tagging(*korvalo)) << said << korvalo->ErrorText();
    const std::string moved = folders.Root() + "/moved-away";
    fs::rename(folders.Destination(), moved);
    MoveIn("GONE_1.JPG", PhotoBytes());
    MoveIn("GONE_2.JPG", PhotoBytes());
    MoveIn("BROKEN.JPG", {'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'});
    std::string lines = LinesUntil(*korvalo, "BROKEN.JPG", 5000);
    EXPECT_NE(lines.find("fail to write gps info to GONE_2.JPG: destination not writable"), std::string::npos) << lines;
    EXPECT_NE(lines.find("fail to write gps info to BROKEN.JPG: not a JPEG"), std::string::npos) << lines;
    fs::rename(moved, folders.Destination());

    lines = LinesUntil(*korvalo, "GONE_2.JPG once the destination took files again", 15000);
    EXPECT_NE(lines.find("gps info written to GONE_1.JPG once the destination took files again"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("gps info written to GONE_2.JPG once the destination took files again"), std::string::npos)
        << lines;
    // It would come in the same round as the others.
    lines += LinesUntil(*korvalo, "BROKEN.JPG", 1000);
    EXPECT_EQ(lines.find("BROKEN.JPG"), std::string::npos) << "a lasting refusal was tried again: " << lines;
    for (const char* name : {"GONE_1.JPG", "GONE_2.JPG"}) {
        EXPECT_EQ(ExifToolFix(folders.Destination() + "/" + name).size(), 3u) << name;
        EXPECT_TRUE(Whole(PhotoBytes(), ReadBytes(folders.Destination() + "/" + name))) << name;
    }
    EXPECT_EQ(korvalo->Signal(SIGTERM), 0);
}

// A destination on a small file system of its own, filled and then emptied: every photo is tagged,
// the ones the full disk refused at the next photo. Mounting needs the right to.
TEST_F(Unattended, PhotosRefusedByAFullDiskAreTaggedOnceThereIsRoom)
{
    ASSERT_FALSE(port.empty());
    if (mount("tmpfs", folders.Destination().c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    auto korvalo = Start();
    ASSERT_TRUE(Tagging(*korvalo)) << said << korvalo->ErrorText();
    const std::string filler = folders.Destination() + "/filler";
    {
        std::ofstream fill(filler, std::ios::binary);
        const std::string block(4096, 'f');
        while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) && fill.flush()) {
        }
    }
    constexpr int kRefused = 5;
    for (int i = 0; i < kRefused; ++i)
        MoveIn("FULL_" + std::to_string(i) + ".JPG", PhotoBytes());
    std::string lines = LinesUntil(*korvalo, "FULL_" + std::to_string(kRefused - 1) + ".JPG", 5000);
    EXPECT_EQ(Count(lines, ": disk full"), kRefused) << lines;
    fs::remove(filler);
    MoveIn("ROOM.JPG", PhotoBytes());
    lines = LinesUntil(*korvalo, "gps info written to ROOM.JPG", 5000);
    EXPECT_EQ(Count(lines, "once the destination took files again"), kRefused) << lines;
    for (int i = 0; i < kRefused; ++i) {
        const std::string name = "FULL_" + std::to_string(i) + ".JPG";
        EXPECT_TRUE(Whole(PhotoBytes(), ReadBytes(folders.Destination() + "/" + name))) << name;
    }
    EXPECT_EQ(Temporaries(folders.Destination()), 0);
    EXPECT_EQ(korvalo->Signal(SIGTERM), 0);
    EXPECT_EQ(umount2(folders.Destination().c_str(), MNT_DETACH), 0);
}

}  // namespace
