// SPDX-License-Identifier: GPL-3.0-or-later
// korvalo-nmea-replay: plays an NMEA capture (or a built-in walk) on a pseudo-terminal in a loop, one
// sentence group per tick, so the geotagger can be run and tested without a receiver.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "tools/nmea_sentence.h"

namespace {

using Group = std::string;  // the sentences of one tick, each ended by CR LF

const char Usage[] =
    "usage: korvalo-nmea-replay [--rate HZ] [CAPTURE]\n"
    "\n"
    "Opens a pseudo-terminal, prints its device path on the first line of standard output and\n"
    "replays NMEA sentences on it in a loop, one group of sentences per tick, until SIGINT or\n"
    "SIGTERM. Point the geotagger's COM port at the printed path.\n"
    "\n"
    "  CAPTURE    a receiver capture: the lines that start with '$' are sent, lines starting with\n"
    "             '#' are comments; a group starts at each GGA, GNS or RMC sentence, whichever\n"
    "             the capture has most. Without it, a built-in walk with a fix that moves slowly is\n"
    "             sent.\n"
    "  --rate HZ  groups per second, 0.01 to 1000 (default 1)\n";

// More unread input than this means nobody is reading the port: drop it, so that a reader who
// attaches later gets current sentences.
constexpr int StaleInputLimit = 1024;

std::string WithChecksum(const std::string& body)
{
    return NmeaSentence(body) + "\r\n";
}

// Minutes in ten-thousandths, written as NMEA ddmm.mmmm (or dddmm.mmmm).
std::string Coordinate(int degrees, int tenThousandthMinutes, int degreeDigits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*d%02d.%04d", degreeDigits, degrees, tenThousandthMinutes / 10000,
                  tenThousandthMinutes % 10000);
    return text;
}

// A walk of about 1.3 m/s to the north-east and back, one group per second.
std::vector<Group> BuiltInWalk()
{
    constexpr int legSteps = 20;
    std::vector<Group> groups;
    for (int step = 0; step < 2 * legSteps; ++step) {
        const bool outbound = step < legSteps;
        const int offset = outbound ? step : 2 * legSteps - step;
        char time[16];
        std::snprintf(time, sizeof time, "12%02d%02d.000", step / 60, step % 60);
        const std::string latitude = Coordinate(47, 234210 + 5 * offset, 2);
        const std::string longitude = Coordinate(8, 325100 + 7 * offset, 3);
        char altitude[16];
        std::snprintf(altitude, sizeof altitude, "%d.%d", 412 + offset / 10, offset % 10);

        Group group;
        group += WithChecksum("GPGGA," + std::string(time) + "," + latitude + ",N," + longitude + ",E,1,08,0.9," +
                              altitude + ",M,47.9,M,,0000");
        group += WithChecksum("GPGSA,A,3,04,05,09,12,17,24,25,29,,,,,1.6,0.9,1.3");
        group += WithChecksum("GPRMC," + std::string(time) + ",A," + latitude + ",N," + longitude + ",E,2.5," +
                              (outbound ? "043.0" : "223.0") + ",150624,,,A");
        groups.push_back(group);
    }
    return groups;
}

// The sentence type after the two-letter talker, such as "GGA" in "$GPGGA,...".
std::string SentenceType(const std::string& line)
{
    const std::size_t comma = line.find(',');
    if (comma == std::string::npos || comma < 4)
        return "";
    return line.substr(3, comma - 3);
}

bool LoadCapture(const char* path, std::vector<Group>& groups)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "korvalo-nmea-replay: cannot open %s: %s\n", path, std::strerror(errno));
        return false;
    }
    std::vector<std::string> sentences;
    std::string line;
    while (std::getline(file, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (!line.empty() && line[0] == '$')
            sentences.push_back(line);
    }
    if (sentences.empty()) {
        std::fprintf(stderr, "korvalo-nmea-replay: %s holds no NMEA sentences\n", path);
        return false;
    }

    // The position sentence the receiver sends most often leads (GGA on a tie): a receiver that
    // sends GNS every second and GGA once a minute gives a group a second.
    std::string leader;
    std::size_t most = 0;
    for (const char* type : {"GGA", "GNS", "RMC"}) {
        const auto count = static_cast<std::size_t>(
            std::count_if(sentences.begin(), sentences.end(), [&](const std::string& s) { return SentenceType(s) == type; }));
        if (count > most) {
            leader = type;
            most = count;
        }
    }
    // Sentences before the first leader join the first group.
    bool groupHasLeader = false;
    for (const std::string& s : sentences) {
        const bool isLeader = !leader.empty() && SentenceType(s) == leader;
        if (groups.empty() || leader.empty() || (isLeader && groupHasLeader)) {
            groups.emplace_back();
            groupHasLeader = false;
        }
        groups.back() += s + "\r\n";
        groupHasLeader = groupHasLeader || isLeader;
    }
    return true;
}

bool ParseRate(const char* text, double& rate)
{
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value) || value < 0.01 || value > 1000)
        return false;
    rate = value;
    return true;
}

// Writes what fits; the master is non-blocking, so a full buffer drops the rest of the group.
void SendGroup(int master, int slave, const Group& group)
{
    int pending = 0;
    if (ioctl(slave, FIONREAD, &pending) == 0 && pending > StaleInputLimit)
        tcflush(slave, TCIFLUSH);
    std::size_t sent = 0;
    while (sent < group.size()) {
        const ssize_t n = write(master, group.data() + sent, group.size() - sent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

int Replay(const std::vector<Group>& groups, double rate)
{
    // Signals are taken synchronously in the tick wait, so a stop is never missed between ticks. A
    // handler of our own replaces the ignored SIGINT that a script's background job starts with, which
    // would otherwise be dropped before the wait could take it.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    struct sigaction taken {};
    taken.sa_handler = [](int) {};
    sigaction(SIGINT, &taken, nullptr);
    sigaction(SIGTERM, &taken, nullptr);

    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "korvalo-nmea-replay: cannot open a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    const char* slavePath = ptsname(master);
    // Raw on both sides: nothing is echoed back or translated, whoever opens the port.
    termios raw{};
    tcgetattr(master, &raw);
    cfmakeraw(&raw);
    tcsetattr(master, TCSANOW, &raw);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    // Our own slave descriptor keeps the terminal alive while no reader has the port open.
    const int slave = slavePath ? open(slavePath, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (slave < 0) {
        std::fprintf(stderr, "korvalo-nmea-replay: cannot open the terminal's device: %s\n", std::strerror(errno));
        close(master);
        return 1;
    }
    tcsetattr(slave, TCSANOW, &raw);

    std::printf("%s\n", slavePath);
    if (std::fflush(stdout) != 0) {
        close(slave);
        close(master);
        return 1;
    }
    std::fprintf(stderr, "korvalo-nmea-replay: %zu sentence groups on %s at %g Hz\n", groups.size(), slavePath, rate);

    const long periodNs = static_cast<long>(1e9 / rate);
    timespec next{};
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (std::size_t tick = 0;; ++tick) {
        SendGroup(master, slave, groups[tick % groups.size()]);
        next.tv_nsec += periodNs % 1000000000L;
        next.tv_sec += periodNs / 1000000000L + next.tv_nsec / 1000000000L;
        next.tv_nsec %= 1000000000L;
        for (;;) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long long remainingNs = (next.tv_sec - now.tv_sec) * 1000000000LL + (next.tv_nsec - now.tv_nsec);
            if (remainingNs <= 0)
                break;
            const timespec wait{static_cast<time_t>(remainingNs / 1000000000LL),
                                static_cast<long>(remainingNs % 1000000000LL)};
            const int signal = sigtimedwait(&stopSignals, nullptr, &wait);
            if (signal == SIGINT || signal == SIGTERM) {
                close(slave);
                close(master);
                return 0;
            }
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    double rate = 1.0;
    const char* capture = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (arg == "--rate") {
            if (i + 1 >= argc || !ParseRate(argv[++i], rate)) {
                std::fputs("korvalo-nmea-replay: --rate takes groups per second, from 0.01 to 1000\n", stderr);
                return 2;
            }
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "korvalo-nmea-replay: unknown option %s\n\n%s", argv[i], Usage);
            return 2;
        } else if (capture) {
            std::fprintf(stderr, "korvalo-nmea-replay: one capture only\n\n%s", Usage);
            return 2;
        } else {
            capture = argv[i];
        }
    }

    std::vector<Group> groups;
    if (capture) {
        if (!LoadCapture(capture, groups))
            return 1;
    } else {
        groups = BuiltInWalk();
    }
    return Replay(groups, rate);
}
