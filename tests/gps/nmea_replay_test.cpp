// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <variant>
#include <set>
#include <string>
#include <vector>

#include "gps/fix_updater.h"
#include "gps/gps_fix.h"
#include "gps/gps_reader.h"
#include "gps/nmea/sentence_table.h"
#include "gps/serial_link.h"
#include "gps_test_support.h"
#include "platform/testing.h"

// Runs the replay tool as a child process and reads what it sends through the same serial code
// that a receiver would use. Each replay test starts the tool, takes the device path from its
// first output line, points the port at it and then reads sentences, either line by line on the
// test's own thread or through the GpsReader thread. Start must come before FirstLine and Stop,
// and the port can only be chosen once the path is known. The usage cases skip the device and look
// only at the exit code.
extern char** environ;

namespace {

// The replay tool as a child process; its standard output is read for the device path.
class Replay {
public:
    ~Replay()
    {
        // Only a child that was started and not yet reaped is killed. With the pid still at -1,
        // kill would signal every process the user may signal.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_)
            std::fclose(out_);
    }

    // Takes args by value because the tool's path is put in front and argv needs writable strings.
    // Success means only that the process was spawned; bad arguments show later, in its exit
    // status.
    bool Start(std::vector<std::string> args, bool quiet = false)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        // The child must not keep the read end, or its own copy would hold the pipe open after the
        // test closes its end.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        if (quiet)
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        // The insert comes before the pointers are collected, since it moves the strings and would
        // leave earlier pointers dangling.
        args.insert(args.begin(), KORVALO_NMEA_REPLAY);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, KORVALO_NMEA_REPLAY, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // With the parent's write end closed, FirstLine meets end of file when the tool ends
        // without output. Left open, fgets would wait forever.
        close(fds[1]);
        // The stream is made before the spawn result is checked, so that the destructor closes the
        // read end after a failed start too.
        out_ = fdopen(fds[0], "r");
        if (spawned != 0) {
            // A failed posix_spawn leaves the pid unspecified, so it is set back to the value the
            // destructor ignores.
            pid_ = -1;
            return false;
        }
        return true;
    }

    // The first line of standard output; empty when the tool ended without one.
    std::string FirstLine()
    {
        char line[256];
        if (!std::fgets(line, sizeof line, out_))
            return "";
        // strcspn gives the index of the newline, or the length when there is none, so a last line
        // without a newline stays whole.
        line[std::strcspn(line, "\n")] = '\0';
        return line;
    }

    // Exit status after the signal (or after ending by itself when signal is 0); -1 unless it exited.
    int Stop(int signal)
    {
        if (signal)
            kill(pid_, signal);
        int status = 0;
        waitpid(pid_, &status, 0);
        // The pid is reaped and may be given to another process, so the destructor must not signal
        // it.
        pid_ = -1;
        // A child killed by the signal itself gives -1. An expected 0 therefore also proves that
        // the tool catches the signal and exits normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
};

class ReplayTest : public GpsTest {
protected:
    void SetUp() override
    {
        GpsTest::SetUp();
        ReaderRunning = true;
        // Message boxes are answered with IDOK and counted, so that a test can demand at the end
        // that none appeared.
        usertest::RecordMessageBoxes(IDOK);
    }
    void TearDown() override
    {
        usertest::SetMessageBoxHook({});
        ReaderRunning = false;
        GpsTest::TearDown();
    }
};

TEST_F(ReplayTest, BuiltInWalkGivesValidMovingFixes)
{
    Replay replay;
    ASSERT_TRUE(replay.Start({"--rate", "20"}));
    const std::string device = replay.FirstLine();
    ASSERT_FALSE(device.empty());
    UsePort(device);
    LogCapture log;
    HANDLE port = OpenPort();
    ASSERT_NE(port, INVALID_HANDLE_VALUE);

    std::set<std::string> latitudes;
    std::set<std::string> kinds;
    LineReader reader{};
    FixUpdater updater;
    // Taken once for the whole loop, which relies on NextLine refilling the same buffer.
    const char* line = reader.line;
    // The set counts distinct latitudes, so a position sent twice does not count as movement.
    while (latitudes.size() < 3 && NextLine(&reader, port)) {
        kinds.insert(std::string(line).substr(0, 6));
        updater.Take(line);
        if (std::strncmp(line, "$GPGGA,", 7) != 0)
            continue;
        // Messages are taken only at a GGA, so exactly one may have been posted for it and the
        // sentences since the previous GGA together.
        EXPECT_EQ(TakeMessages(), std::vector<UINT>{WM_GPS_UPDATED}) << line;
        EXPECT_TRUE(FixValid.load()) << line;
        latitudes.insert(CurrentFix.GetLatitude());
    }
    CloseHandle(port);
    // The loop also ends when a read fails, and this tells the two endings apart.
    EXPECT_EQ(latitudes.size(), 3u);
    EXPECT_EQ(kinds, (std::set<std::string>{"$GPGGA", "$GPGSA", "$GPRMC"}));

    // The terminal outlives a reader: the tool goes on sending while nobody has it open.
    Sleep(200);
    port = OpenPort();
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    TakeMessages();
    LineReader secondReader{};
    // The new reader can join the stream at any sentence, so everything before the first GGA is
    // skipped.
    while (NextLine(&secondReader, port) && std::strncmp(secondReader.line, "$GPGGA,", 7) != 0) {
    }
    updater.Take(secondReader.line);
    CloseHandle(port);
    EXPECT_EQ(TakeMessages(), std::vector<UINT>{WM_GPS_UPDATED});
    EXPECT_EQ(log.Text().find("checksum failed"), std::string::npos);
    EXPECT_EQ(usertest::MessageBoxesSeen(), 0);
    EXPECT_EQ(replay.Stop(SIGTERM), 0);
}

// Writes text to a new temporary file, which the caller removes. A short write gives an empty path
// instead of the name of a truncated capture.
std::filesystem::path WriteCapture(const std::string& text)
{
    char path[] = "/tmp/korvalo-capture-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) {
        if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            path[0] = '\0';
        close(fd);
    }
    return path;
}

TEST_F(ReplayTest, CaptureIsSentInALoopWithoutItsComments)
{
    const std::vector<std::string> sentences = {
        "$GPGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000*59",
        "$GPGSA,A,3,04,05,09,12,17,24,25,29,,,,,1.6,0.9,1.3*39",
        "$GPRMC,101530.000,A,5012.3456,N,00845.6789,E,0.0,0.0,150624,,,A*67",
        "$GPGGA,101531.000,,,,,0,00,,,M,,M,,*7F",
    };
    // Line endings are mixed on purpose: CR LF after most sentences, a bare LF after the second.
    // The comparison below expects lines without either.
    const std::filesystem::path capture =
        WriteCapture("# receiver: made up\r\n" + sentences[0] + "\r\n" + sentences[1] + "\n# between\n" +
                     sentences[2] + "\r\n" + sentences[3] + "\r\n");
    Replay replay;
    ASSERT_TRUE(replay.Start({"--rate", "50", capture.string()}));
    const std::string device = replay.FirstLine();
    ASSERT_FALSE(device.empty());
    UsePort(device);
    LogCapture log;
    HANDLE port = OpenPort();
    ASSERT_NE(port, INVALID_HANDLE_VALUE);

    std::vector<std::size_t> order;
    LineReader reader{};
    // Twelve lines of a four-sentence capture pass its end at least twice, wherever the reading
    // starts.
    while (order.size() < 3 * sentences.size() && NextLine(&reader, port)) {
        const auto found = std::find(sentences.begin(), sentences.end(), reader.line);
        ASSERT_NE(found, sentences.end()) << reader.line;
        order.push_back(static_cast<std::size_t>(found - sentences.begin()));
    }
    CloseHandle(port);
    std::filesystem::remove(capture);

    // Each index must follow the one before, with 0 after 3. The first index is left open, because
    // the reader need not join at the start of the capture.
    for (std::size_t i = 1; i < order.size(); ++i)
        EXPECT_EQ(order[i], (order[i - 1] + 1) % sentences.size()) << "line " << i;
    EXPECT_EQ(replay.Stop(SIGINT), 0);
}

// Each receiver's capture on a pseudo-terminal, read by the reader thread as a user's Start does:
// the receivers that send only RMC, GNS with a rare GGA, or 2D fixes all give a fix, and it is a
// position the capture carries, as sent.
TEST_F(ReplayTest, EveryReceiversCaptureGivesTheFixItsSentencesCarry)
{
    const std::filesystem::path folder = std::filesystem::path(KORVALO_SOURCE_DIR) / ".." / "shared" / "data" / "nmea";
    if (!std::filesystem::is_directory(folder))
        GTEST_SKIP() << "no receiver captures at " << folder;
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream file(entry.path(), std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Binary receivers and gpsd's decoded reports are for gpsd:// alone.
        if (entry.path().extension() != ".log" || text.find("\n$GP") == std::string::npos)
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        // A receiver in simulation sends no fix at all: none may show.
        bool carriesFix = false;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            // For an empty line or one of only carriage returns, npos + 1 wraps to 0 and the whole
            // line is erased.
            line.erase(line.find_last_not_of("\r") + 1);
            nmea::Sentence sentence;
            nmea::Record record;
            const bool fix = nmea::ParseSentence(line.c_str(), &sentence, &record) == nmea::Verdict::Fix;
            // A GSA record can have the verdict Fix but holds no position, so it does not count.
            carriesFix = carriesFix || (fix && !std::holds_alternative<nmea::GsaRecord>(record));
        }
        Replay replay;
        ASSERT_TRUE(replay.Start({"--rate", "50", entry.path().string()}, true));
        const std::string device = replay.FirstLine();
        ASSERT_FALSE(device.empty());
        UsePort(device);
        TakeMessages();
        // Set again for each capture, because the end of the previous round cleared it to stop the
        // thread.
        ReaderRunning = true;
        HANDLE thread = CreateThread(nullptr, 0, GpsReader, nullptr, 0, nullptr);
        ASSERT_NE(thread, nullptr);

        int fixes = 0;
        const auto start = std::chrono::steady_clock::now();
        // These are upper limits: three fixes, or NextMessage returning 0, end the loop earlier.
        const auto enough = carriesFix ? std::chrono::seconds(20) : std::chrono::seconds(3);
        for (UINT message; fixes < 3 && std::chrono::steady_clock::now() - start < enough &&
                           (message = NextMessage()) != 0;) {
            // The reader thread changes the fix meanwhile, so the flag and the position are copied
            // under one hold of the lock.
            WaitForSingleObject(FixLock, INFINITE);
            const bool valid = FixValid;
            const GpsFix fix = CurrentFix;
            ReleaseMutex(FixLock);
            if (message != WM_GPS_UPDATED || !valid)
                continue;
            // The text is searched with its hemisphere and the commas around both, as in
            // ",5012.3456,N,", so a reformatted or shortened latitude fails.
            EXPECT_NE(text.find(std::string(",") + fix.GetLatitude() + "," + fix.GetLatitudeRef() + ","), std::string::npos)
                << fix.GetLatitude();
            EXPECT_NE(text.find(std::string(",") + fix.GetLongitude() + "," + fix.GetLongitudeRef() + ","), std::string::npos)
                << fix.GetLongitude();
            ++fixes;
        }
        EXPECT_EQ(fixes, carriesFix ? 3 : 0);
        // The thread is stopped while the tool is still sending, so it has to end because of the
        // flag and not because the device went away.
        ReaderRunning = false;
        EXPECT_EQ(WaitForSingleObject(thread, GuardMs), WAIT_OBJECT_0);
        CloseHandle(thread);
        EXPECT_EQ(replay.Stop(SIGTERM), 0);
        ++replayed;
    }
    // Keeps the test from passing when the filter above lets hardly any capture through.
    EXPECT_GE(replayed, 8);
    EXPECT_EQ(usertest::MessageBoxesSeen(), 0);
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
};

// The codes fall into three groups: 0 for help, 2 for a command line that is wrong in itself, 1
// for a capture that is missing or has no sentences.
TEST(ReplayUsage, RefusesWhatItCannotReplay)
{
    const std::filesystem::path noSentences = WriteCapture("# only a comment\nnot a sentence\n");
    const UsageCase cases[] = {
        {"help", {"--help"}, 0},
        {"rate of zero", {"--rate", "0"}, 2},
        {"rate without a number", {"--rate"}, 2},
        {"unknown option", {"--loop"}, 2},
        {"two captures", {"a.log", "b.log"}, 2},
        {"missing capture", {"/nonexistent/capture.log"}, 1},
        {"capture without sentences", {noSentences.string()}, 1},
    };
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.name);
        Replay replay;
        ASSERT_TRUE(replay.Start(c.args, true));
        // Without a signal this waits until the tool ends by itself, so a tool that began to
        // replay would hang the test here.
        EXPECT_EQ(replay.Stop(0), c.exitCode);
    }
    std::filesystem::remove(noSentences);
}

} // namespace
