// SPDX-License-Identifier: GPL-3.0-or-later
// Network sources on 127.0.0.1: a TCP server of the test's own, and the distribution's gpsd started
// in the foreground on a free port, reading a pseudo-terminal that plays the receiver.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gps/gps_reader.h"
#include "gps/network_source.h"
#include "gps_test_support.h"
#include "platform/extensions.h"
#include "platform/testing.h"
#include "tests/support/gpsd.h"
#include "tools/nmea_sentence.h"

// Runs GpsReader on a thread of its own against loopback sources and judges it by the shared fix,
// the log, the message boxes and the time it takes to end. A test starts a peer, calls Start,
// polls with WaitFor until the effect shows, and calls Stop. ReaderRunning ties the sides
// together: lowering it ends the reader and also releases server threads that hold a connection
// open for it. The later tests put gpsd or gpsfake in the server's place and are skipped where
// those are not installed. environ is declared here for posix_spawnp, as POSIX leaves that to the
// program.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Holds no line end; whoever sends it appends "\r\n".
const std::string Fix = NmeaSentence("GNGGA,101530.000,5012.3456,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000");

// A listening socket on 127.0.0.1; each accepted client is handed to serve on a thread of its own.
class Server {
public:
    // With port 0 the kernel picks a free port, which is read back below. When bind or listen
    // fails, Port() stays 0, which is what the tests check before going on.
    explicit Server(int backlog = 4, int port = 0)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        // Lets a second server bind the port of an earlier one while old connections on it are
        // still in TIME_WAIT.
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, backlog) != 0) {
            close(fd_);
            fd_ = -1;
            return;
        }
        socklen_t size = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~Server()
    {
        // Close has to come before the joins: it wakes threads still waiting in accept4. A thread
        // already in serve is waited for, so every serve function needs an end of its own.
        Close();
        for (std::thread& t : clients_)
            t.join();
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int Port() const { return port_; }
    std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }

    // Accepts one client and runs serve with its socket; the socket is closed when serve returns.
    void ServeOne(std::function<void(int client)> serve)
    {
        // The thread gets its own copy of the descriptor, since Close overwrites fd_ from the
        // test's thread.
        const int listener = fd_;
        clients_.emplace_back([listener, serve] {
            const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            // The listener was closed before a client came.
            if (client < 0)
                return;
            serve(client);
            // Returning from serve is therefore how a test hangs up on the reader.
            close(client);
        });
    }

    void Close()
    {
        // On Linux close alone does not wake a thread blocked in accept4, shutdown does.
        // Connections already accepted are untouched. Setting fd_ to -1 lets a test call Close
        // early and the destructor call it again.
        if (fd_ >= 0) {
            shutdown(fd_, SHUT_RDWR);
            close(fd_);
        }
        fd_ = -1;
    }

private:
    int fd_ = -1;
    int port_ = 0;
    std::vector<std::thread> clients_;
};

bool Send(int client, const std::string& bytes)
{
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test program. A partial send counts as failure.
    return send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

std::string Narrow(const std::u16string& text)
{
    char out[1024];
    // Text that cannot be converted gives a marker, so a comparison fails with something readable.
    return platform::WideToUtf8(text.c_str(), out, sizeof out) ? out : "(not UTF-16)";
}

bool WaitFor(const std::function<bool()>& done, DWORD ms = GuardMs)
{
    // Counts its pauses rather than reading the clock, so the limit is a lower bound: 1000 ms
    // means 200 polls plus whatever time done takes.
    for (DWORD waited = 0; waited < ms; waited += 5) {
        if (done())
            return true;
        Sleep(5);
    }
    // One more look after the last pause, for a condition that came true during it.
    return done();
}

class NetworkTest : public GpsTest {
protected:
    void SetUp() override
    {
        GpsTest::SetUp();
        // The reader reports a source it cannot open in a message box; recording the boxes with
        // IDOK as the answer keeps it from waiting for a user.
        usertest::RecordMessageBoxes(IDOK);
    }
    void TearDown() override
    {
        // The reader must have ended before the base class closes FixLock, which it uses for the
        // fix. thread_ is null here when Stop already collected it.
        ReaderRunning = false;
        if (thread_ != nullptr)
            WaitForSingleObject(thread_, GuardMs);
        CloseHandle(thread_);
        usertest::SetMessageBoxHook({});
        GpsTest::TearDown();
    }

    void Start(const std::string& source)
    {
        // The source and the flag are set before the thread exists, because the reader goes by
        // both. The ASSERT below leaves only Start, not the calling test.
        UsePort(source);
        ReaderRunning = true;
        thread_ = CreateThread(nullptr, 0, GpsReader, nullptr, 0, nullptr);
        ASSERT_NE(thread_, nullptr);
    }
    // Stops the reader; the time it took to end.
    Clock::duration Stop()
    {
        // Measures from just before the flag is lowered to the end of the thread. Clearing thread_
        // allows another Start in the same test and tells TearDown that nothing is left to wait
        // for.
        const auto stop = Clock::now();
        ReaderRunning = false;
        EXPECT_EQ(WaitForSingleObject(thread_, GuardMs), WAIT_OBJECT_0);
        const auto took = Clock::now() - stop;
        CloseHandle(thread_);
        thread_ = nullptr;
        return took;
    }
    // Leaves ReaderRunning up, so it shows a reader that ended by itself. The handle stays open
    // for TearDown or the test to close.
    bool Ended() { return WaitForSingleObject(thread_, GuardMs) == WAIT_OBJECT_0; }
    // Looks at the first box since recording last began.
    static std::string BoxText()
    {
        usertest::ShownMessageBox box{};
        return usertest::GetMessageBoxSeen(0, &box) ? Narrow(box.text) : "no box";
    }

    LogCapture log;
    HANDLE thread_ = nullptr;
};

TEST_F(NetworkTest, ATcpServersFixIsTakenAndGarbageAndOverlongLinesAreNot)
{
    Server server;
    ASSERT_GT(server.Port(), 0);
    std::atomic<bool> sent{false};
    server.ServeOne([&](int client) {
        // 37 is odd, so i * 37 runs through all 256 byte values in the first 256 steps; the 300
        // bytes thus include NUL, CR and LF.
        std::string binary(300, '\0');
        for (std::size_t i = 0; i < binary.size(); ++i)
            binary[i] = static_cast<char>(i * 37);
        // The good sentence comes last, behind the noise, a line of 5000 characters and a latitude
        // of 99 degrees, so its fix also proves that the reader found its way back to line starts.
        Send(client, binary + "\r\n" + std::string(5000, 'x') + "\r\n" +
                         NmeaSentence("GPGGA,101529.000,9999.9999,N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000") +
                         "\r\n" + Fix + "\r\n");
        sent = true;
        // Keeps the connection open until the reader is stopped, since a hang-up would take the
        // fix away.
        WaitFor([] { return !ReaderRunning; });
    });
    Start("tcp://" + server.Address());
    ASSERT_TRUE(WaitFor([] { return FixValid.load(); }));
    EXPECT_TRUE(sent);
    // The reader is still running, so the fix is copied under its lock and compared afterwards.
    WaitForSingleObject(FixLock, INFINITE);
    const GpsFix fix = CurrentFix;
    ReleaseMutex(FixLock);
    EXPECT_STREQ(fix.GetLatitude(), "5012.3456");
    EXPECT_LT(Stop(), std::chrono::seconds(1));
    EXPECT_EQ(usertest::MessageBoxesSeen(), 0);
}

// A server that goes away is no fix at once, without a box, and the window hears why; it is tried
// again every 2 seconds.
TEST_F(NetworkTest, AClosedConnectionIsNoFixAtOnceAndIsTriedAgainUntilItIsBack)
{
    Server first;
    ASSERT_GT(first.Port(), 0);
    // Kept for the second server, which has to come back on the port the reader goes on trying.
    const int port = first.Port();
    std::atomic<bool> hangUp{false};
    first.ServeOne([&](int client) {
        Send(client, Fix + "\r\n");
        // The fix is held until the test has seen it; only then does serve return and the
        // connection close.
        WaitFor([&] { return hangUp.load(); });
    });
    Start("tcp://127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(WaitFor([] { return FixValid.load(); }));
    hangUp = true;
    ASSERT_TRUE(WaitFor([] { return !FixValid.load(); }, 1000)) << "the fix outlived the connection";
    const auto lost = Clock::now();
    // Stops listening as well, so attempts made meanwhile are refused and the port can be bound
    // again.
    first.Close();
    EXPECT_EQ(usertest::MessageBoxesSeen(), 0);

    // Back on the same port a few seconds later.
    Sleep(2500);
    // The pause before this is longer than the 2 second retry interval, so at least one attempt
    // fails before the server is back.
    Server again(4, port);
    ASSERT_EQ(again.Port(), port);
    again.ServeOne([&](int client) {
        Send(client, Fix + "\r\n");
        WaitFor([] { return !ReaderRunning; });
    });
    ASSERT_TRUE(WaitFor([] { return FixValid.load(); }, 6000)) << "not tried again:\n" << log.Text();
    // Made up of the 2.5 second pause, the wait for the next attempt and some slack.
    EXPECT_LT(Clock::now() - lost, std::chrono::seconds(8));
    EXPECT_NE(log.Text().find("receiver lost\n"), std::string::npos);
    EXPECT_NE(log.Text().find("receiver back\n"), std::string::npos);
    WCHAR line[ReceiverLineCapacity];
    ReceiverLine(ReceiverLost, line, ReceiverLineCapacity);
    EXPECT_EQ(support::Narrow(line), "receiver tcp://127.0.0.1:" + std::to_string(port) + " lost: the connection ended");
    EXPECT_LT(Stop(), std::chrono::seconds(1));
    // A box belongs to a source that could not be opened at the start; a connection lost later is
    // told through the log and the receiver line.
    EXPECT_EQ(usertest::MessageBoxesSeen(), 0);
}

TEST_F(NetworkTest, AServerThatNeverSendsLetsStopEndTheReaderWithinASecond)
{
    Server server;
    ASSERT_GT(server.Port(), 0);
    server.ServeOne([](int) { WaitFor([] { return !ReaderRunning; }); });
    Start("tcp://" + server.Address());
    // Waiting for the log line, and then half a second more, puts the reader into its wait for
    // bytes before Stop is timed.
    ASSERT_TRUE(WaitFor([this] { return log.Text().find("connected to") != std::string::npos; }));
    Sleep(500);
    EXPECT_LT(Stop(), std::chrono::seconds(1));
    EXPECT_FALSE(FixValid.load());
}

// Nothing answers: the backlog of a server that never accepts is full, so the handshake is never
// completed. Stop ends the attempt at once; left alone, it gives up after 3 seconds with the box.
TEST_F(NetworkTest, AnAddressThatDoesNotAnswerGivesUpAfterThreeSecondsOrAtStop)
{
    // On Linux a backlog of 0 still queues one finished connection, so several clients are needed
    // to fill it.
    Server silent(0);
    ASSERT_GT(silent.Port(), 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because connect would otherwise hang the test on the same full queue it is
        // meant to create.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(silent.Port()));
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(fd);
    }
    // Gives the fillers time to take their places before the reader tries.
    Sleep(100);

    Start("tcp://" + silent.Address());
    Sleep(500);
    // Half a second into an attempt of three, so ending in time means the attempt was broken off.
    EXPECT_LT(Stop(), std::chrono::seconds(1));

    const auto start = Clock::now();
    Start("tcp://" + silent.Address());
    ASSERT_TRUE(Ended());
    const auto took = Clock::now() - start;
    // The range leaves 100 ms below and a second above the 3 second limit for timer and scheduling
    // differences.
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_LT(took, std::chrono::milliseconds(4000));
    EXPECT_EQ(BoxText(), "failed to open com port\ntcp://" + silent.Address() + ": no answer within 3 seconds");
    // Closed only now, because the fillers keep the queue full for both attempts.
    for (int fd : fillers)
        close(fd);
}

TEST_F(NetworkTest, AnAddressThatCannotBeUsedGivesTheBoxWithTheAddressAndTheReason)
{
    int closedPort = 0;
    {
        // Binding and giving up a port yields a number on which nothing listens, so a connection
        // is refused at once.
        Server gone;
        closedPort = gone.Port();
    }
    // The first three are well formed and fail on connecting or resolving; .invalid is reserved
    // and has no hosts. The last three fail on their form: tcp without the port it needs, an empty
    // host, and a port above 65535.
    const struct {
        std::string source;
        std::string reason;
    } cases[] = {
        {"tcp://127.0.0.1:" + std::to_string(closedPort), "connection refused"},
        {"gpsd://127.0.0.1:" + std::to_string(closedPort), "connection refused"},
        {"tcp://korvalo-no-such-host.invalid:2947", "the host name does not resolve"},
        {"tcp://127.0.0.1", "not an address of the form gpsd://HOST[:PORT][/DEVICE] or tcp://HOST:PORT"},
        {"gpsd://:2947", "not an address of the form gpsd://HOST[:PORT][/DEVICE] or tcp://HOST:PORT"},
        {"tcp://127.0.0.1:70000", "not an address of the form gpsd://HOST[:PORT][/DEVICE] or tcp://HOST:PORT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // Recording starts afresh for each case, so the box at index 0 is this case's own.
        usertest::RecordMessageBoxes(IDOK);
        Start(c.source);
        ASSERT_TRUE(Ended());
        // The reader ended without Stop, so its handle is closed here before the next Start
        // overwrites it.
        CloseHandle(thread_);
        thread_ = nullptr;
        EXPECT_TRUE(ReaderRunning.load()) << "the flag is the capture's: the reader only reads it";
        EXPECT_EQ(BoxText(), "failed to open com port\n" + c.source + ": " + c.reason);
    }
}

using support::Gpsd;

// The settings dialog's probe: only a gpsd's greeting within a second counts.
TEST(GpsdProbe, OnlyAGpsdThatGreetsWithinASecondAnswers)
{
    int closedPort = 0;
    {
        Server gone;
        closedPort = gone.Port();
    }
    WCHAR port[8];
    platform::Utf8ToWide(std::to_string(closedPort).c_str(), port, 8);
    EXPECT_FALSE(GpsdAnswers(u"127.0.0.1", port));

    // Accepts the connection but never greets, so the probe has to run into its own time limit;
    // the closed port above fails without waiting.
    Server mute;
    std::atomic<bool> done{false};
    mute.ServeOne([&](int) { WaitFor([&] { return done.load(); }); });
    platform::Utf8ToWide(std::to_string(mute.Port()).c_str(), port, 8);
    const auto start = Clock::now();
    EXPECT_FALSE(GpsdAnswers(u"127.0.0.1", port));
    // The one second allowed for a greeting plus 200 ms of slack.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1200));
    // Releases the server's thread; otherwise the join in the destructor would last until WaitFor
    // gives up after GuardMs.
    done = true;
}

TEST_F(NetworkTest, ThroughARealGpsdAFixArrivesGoesWithGpsdAndComesBackWithIt)
{
    if (!support::HaveGpsd())
        GTEST_SKIP() << "no gpsd (scripts/setup installs it)";
    Pty receiver;
    ASSERT_TRUE(receiver.IsOpen());
    const int port = support::FreeLoopbackPort();
    // Held by pointer so that gpsd can be replaced during the test while its port and the
    // pseudo-terminal stay the same.
    auto gpsd = std::make_unique<Gpsd>(port, receiver.SlavePath());
    ASSERT_TRUE(gpsd->Started());
    WCHAR portText[8];
    platform::Utf8ToWide(std::to_string(port).c_str(), portText, 8);
    // The reader may start only once gpsd greets: a first connection that is refused ends it with
    // a box instead of being tried again.
    ASSERT_TRUE(WaitFor([&] { return GpsdAnswers(u"127.0.0.1", portText); }, 10000)) << "gpsd did not answer";

    std::atomic<bool> playing{true};
    // Plays on while gpsd is down, as a real receiver would, so the new gpsd finds data at once.
    std::thread play([&] {
        while (playing) {
            receiver.Write(Fix + "\r\n");
            Sleep(200);
        }
    });
    Start("gpsd://127.0.0.1:" + std::to_string(port));
    // From here to the join the checks are EXPECTs: an early return would destroy a joinable
    // std::thread, which ends the program.
    EXPECT_TRUE(WaitFor([] { return FixValid.load(); }, 10000)) << "no fix through gpsd";

    gpsd->Stop();
    EXPECT_TRUE(WaitFor([] { return !FixValid.load(); }, 2000)) << "the fix outlived gpsd";
    // The new gpsd is constructed before the pointer lets go of the old one, so the old one had to
    // be stopped first to free the port.
    gpsd = std::make_unique<Gpsd>(port, receiver.SlavePath());
    // Covers the start of gpsd, its detection of the receiver and the reader's pause between
    // attempts.
    EXPECT_TRUE(WaitFor([] { return FixValid.load(); }, 15000)) << "no fix once gpsd was back";
    EXPECT_EQ(usertest::MessageBoxesSeen(), 0);
    EXPECT_LT(Stop(), std::chrono::seconds(1));
    playing = false;
    play.join();
}

// gpsfake replaying a capture into a gpsd of its own on port, in a process group of its own so
// that its gpsd ends with it.
class GpsFake {
public:
    GpsFake(int port, const std::string& capture)
    {
        const std::string portText = std::to_string(port);
        const char* argv[] = {"gpsfake", "-q", "-c", "0.01", "-P", portText.c_str(), capture.c_str(), nullptr};
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        // With process group 0 the child leads a new group whose number is its own pid, which the
        // destructor relies on.
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        // posix_spawnp returns an error number and may leave the pid unspecified on failure, so -1
        // is put back to mark that nothing runs.
        if (posix_spawnp(&pid_, "gpsfake", nullptr, &attributes, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
        posix_spawnattr_destroy(&attributes);
    }
    ~GpsFake()
    {
        // The check matters for -1 too: negated it would be 1, the pid of the system's first
        // process.
        if (pid_ > 0) {
            // The negative pid signals the whole group, so the gpsd started by gpsfake ends too;
            // waitpid then reaps gpsfake itself.
            kill(-pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would signal and reap the same process group a second time.
    GpsFake(const GpsFake&) = delete;
    GpsFake& operator=(const GpsFake&) = delete;
    bool Started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Signed decimal degrees as in gpsd's JSON, south and west negative.
struct Place {
    double latitude;
    double longitude;
};

// The positions of gpsd's fixes in a capture's decoded reports.
std::vector<Place> GpsdFixes(const std::filesystem::path& reports)
{
    std::vector<Place> places;
    std::ifstream file(reports);
    for (std::string line; std::getline(file, line);) {
        // rfind with position 0 is a test for the prefix. Mode 2 or 3 is not enough: status 7
        // marks a report of time only, which the reader does not take as a fix either.
        const bool fix = line.rfind("{\"class\":\"TPV\"", 0) == 0 && line.find("\"status\":7") == std::string::npos &&
                         (line.find("\"mode\":2") != std::string::npos || line.find("\"mode\":3") != std::string::npos);
        // The 6 is the length of "lat": and "lon": with their quotes and colon; strtod then stops
        // at the comma after the number.
        if (fix)
            places.push_back({std::strtod(line.c_str() + line.find("\"lat\":") + 6, nullptr),
                              std::strtod(line.c_str() + line.find("\"lon\":") + 6, nullptr)});
    }
    return places;
}

bool ReportsSatellitesInUse(const std::filesystem::path& reports)
{
    std::ifstream file(reports);
    for (std::string line; std::getline(file, line);) {
        const std::size_t used = line.find("\"uSat\":");
        // The 7 steps over "uSat": to its number. One line with a count above 0 and an HDOP is
        // enough, matching what the replay below asks of a fix.
        if (line.rfind("{\"class\":\"SKY\"", 0) == 0 && used != std::string::npos && std::atoi(line.c_str() + used + 7) > 0 &&
            line.find("\"hdop\":") != std::string::npos)
            return true;
    }
    return false;
}

double Degrees(const char* text, int degreeDigits, char ref, char negative)
{
    const std::string t(text);
    // The text is degrees directly followed by minutes: "4624.2789171" with 2 digits is 46 +
    // 24.2789171 / 60 = 46.4046486. Longitudes use 3 digits. An empty text makes std::stod throw,
    // so callers pass only valid fixes.
    const double degrees = std::stod(t.substr(0, degreeDigits)) + std::stod(t.substr(degreeDigits)) / 60.0;
    return ref == negative ? -degrees : degrees;
}

// Every capture whose decoded reports hold a fix, binary receivers and receivers without GGA among
// them, gives that fix through gpsd://, and never a position gpsd did not report; a receiver that
// loses its fix gives no fix then.
TEST_F(NetworkTest, GpsfakeReplayingCapturesGivesGpsdsFixesAndItsLossOfThem)
{
    const std::filesystem::path folder = std::filesystem::path(KORVALO_SOURCE_DIR) / ".." / "shared" / "data" / "nmea";
    if (!support::HaveGpsd() || std::system("command -v gpsfake >/dev/null 2>&1") != 0 ||
        !std::filesystem::is_directory(folder))
        GTEST_SKIP() << "no gpsd, gpsfake (scripts/setup installs them) or receiver captures";
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".chk")
            continue;
        const std::vector<Place> places = GpsdFixes(entry.path());
        // A capture without a fix in its decoded reports has nothing to compare with.
        if (places.empty())
            continue;
        std::filesystem::path capture = entry.path();
        // Without an argument this drops the last extension: navisys-gr701w.log.chk becomes
        // navisys-gr701w.log, the capture itself.
        capture.replace_extension();
        SCOPED_TRACE(capture.filename().string());
        const bool losesItsFix = capture.filename() == "navisys-gr701w.log";
        // Its SKY reports name the satellites in use, which the TPV never carries.
        const bool countsSatellites = ReportsSatellitesInUse(entry.path());
        int fixes = 0;
        bool lost = false;
        bool satellites = false;
        // A gpsd and gpsfake of their own start slowly on a loaded machine and, rarely, never take up
        // the device; a second replay tells that apart from a fix Korvalo missed.
        for (int attempt = 0; attempt < 2 && fixes == 0; ++attempt) {
            if (attempt > 0)
                std::printf("%s: no fix through gpsd in 60 s; replaying it again\n", capture.filename().c_str());
            // A new port for each attempt keeps a replay apart from the one before it.
            const int port = support::FreeLoopbackPort();
            GpsFake fake(port, capture.string());
            ASSERT_TRUE(fake.Started());
            WCHAR portText[8];
            platform::Utf8ToWide(std::to_string(port).c_str(), portText, 8);
            ASSERT_TRUE(WaitFor([&] { return GpsdAnswers(u"127.0.0.1", portText); }, 10000)) << "gpsd did not answer";
            Start("gpsd://127.0.0.1:" + std::to_string(port));
            const auto start = Clock::now();
            // Goes on past three fixes while an expected loss or satellite count is still missing.
            // The 60 seconds are checked only between messages, and NextMessage may wait another
            // GuardMs beyond them.
            while ((fixes < 3 || (losesItsFix && !lost) || (countsSatellites && !satellites)) &&
                   Clock::now() - start < std::chrono::seconds(60)) {
                // Also taken when no message came in time, which leads back to the deadline check.
                if (NextMessage() != WM_GPS_UPDATED)
                    continue;
                // The flag and the fix are copied under one lock so that they belong together; the
                // checks follow outside it and do not hold up the reader. The state may already be
                // newer than the message that led here.
                WaitForSingleObject(FixLock, INFINITE);
                const bool valid = FixValid;
                const GpsFix fix = CurrentFix;
                ReleaseMutex(FixLock);
                if (!valid) {
                    // Reports without a fix before the first one are just the start of a replay,
                    // not a loss.
                    lost = lost || fixes > 0;
                    continue;
                }
                const double latitude = Degrees(fix.GetLatitude(), 2, fix.GetLatitudeRef(), 'S');
                const double longitude = Degrees(fix.GetLongitude(), 3, fix.GetLongitudeRef(), 'W');
                // The texts carry seven decimals of a minute, so rounding stays far below the 1e-6
                // degrees allowed, about 0.1 m in latitude.
                const bool reported = std::any_of(places.begin(), places.end(), [&](const Place& p) {
                    return std::fabs(p.latitude - latitude) < 1e-6 && std::fabs(p.longitude - longitude) < 1e-6;
                });
                EXPECT_TRUE(reported) << fix.GetLatitude() << " " << fix.GetLongitude();
                satellites = satellites || (fix.details.satellites > 0 && fix.details.hdop > 0);
                ++fixes;
            }
            EXPECT_LT(Stop(), std::chrono::seconds(1));
            // Drained after Stop, when the reader can post no more, so that leftovers do not count
            // for the next replay.
            TakeMessages();
        }
        EXPECT_GE(fixes, 3);
        // Checked both ways: a capture whose reports count no satellites in use must not yield a
        // fix that claims them.
        EXPECT_EQ(satellites, countsSatellites) << "the satellites in use and the HDOP of gpsd's SKY";
        if (losesItsFix) {
            EXPECT_TRUE(lost) << "the receiver's loss of its fix never showed";
        }
        ++replayed;
    }
    // Keeps the test from passing on a folder where hardly any capture qualified.
    EXPECT_GE(replayed, 4);
    EXPECT_EQ(usertest::MessageBoxesSeen(), 0);
}

} // namespace
