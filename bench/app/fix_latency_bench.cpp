// SPDX-License-Identifier: GPL-3.0-or-later
// From a GGA sentence leaving the receiver's pseudo-terminal to the main window's repaint of the
// status line with that fix: read from the device directly, and through the distribution's gpsd
// reading the same kind of pseudo-terminal, side by side in one run. The repaint is seen in the
// diagnostic log's "gps str" line, which the main window writes while it paints.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/extensions.h"
#include "platform/resource_extensions.h"
#include "report/log.h"
#include "bench/driver/bench_driver.h"
#include "gps/gps_reader.h"
#include "gps/network_source.h"
#include "platform/resource.h"
#include "platform/user.h"
#include "resources/resource_image.h"
#include "settings/app_config.h"
#include "tests/support/gpsd.h"
#include "tests/support/pty.h"
#include "tools/nmea_sentence.h"
#include "ui/main_window.h"
#include "ui/resource_ids.h"

namespace {

using bench::Clock;
// The limit for waits that name none of their own, so that an event that does not come cannot hang
// the bench.
constexpr DWORD GuardMs = 20000;

// The log goes into a pipe that the UI thread drains after each message it handles.
class LogPipe {
public:
    LogPipe()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return;
        // Both ends belong to this process. The reading end must not block, or Saw would stop the
        // UI thread as soon as the pipe was empty. If the pipe cannot be made, read_ stays -1 and
        // Saw finds nothing.
        read_ = ends[0];
        fcntl(read_, F_SETFL, O_NONBLOCK);
        diagnostic::SetLogStream(fdopen(ends[1], "w"));
        // Without buffering, a line can be read from the pipe as soon as it is logged; a buffer
        // would add its delay to the latency. It has to be set before the first write to the
        // stream, hence before logging is enabled.
        std::setvbuf(diagnostic::LogStream(), nullptr, _IONBF, 0);
        diagnostic::SetLogEnabled(true);
    }
    // Whether text has been logged since the last call (what came before it is dropped).
    bool Saw(const std::string& text)
    {
        char chunk[65536];
        // Ends when read returns -1 for an empty pipe, or 0 at its end.
        for (ssize_t n; (n = read(read_, chunk, sizeof chunk)) > 0;)
            seen_.append(chunk, static_cast<std::size_t>(n));
        const std::size_t at = seen_.find(text);
        if (at == std::string::npos) {
            // Keeps a tail as long as the text, so a line of which one half came with this call
            // and the other comes with the next is still found, while seen_ stays small.
            if (seen_.size() > text.size())
                seen_.erase(0, seen_.size() - text.size());
            return false;
        }
        // Removes the match as well, so the same line cannot answer a second call; what was logged
        // after it stays for the next search.
        seen_.erase(0, at + text.size());
        return true;
    }

private:
    int read_ = -1;
    std::string seen_;
};

// Runs the message loop until done returns true, or gives up after ms. The condition is tested
// again after every single message, so a repaint is noticed right after the message that caused
// it. When there is none it yields instead of sleeping, as a sleep would add to the latency. A
// condition that is constantly false just pumps messages for ms, and the result then means
// nothing.
bool PumpUntil(const std::function<bool()>& done, DWORD ms = GuardMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else {
            std::this_thread::yield();
        }
    }
    return true;
}

void PressStartStop()
{
    // Sent, not posted, so the window's handler has run when this returns. The same button starts
    // and stops the capture, so the calls have to alternate.
    SendMessageW(MainWindowHandle, WM_COMMAND, MAKEWPARAM(IDC_START_STOP, BN_CLICKED), 0);
}

// Stop, and the window back to Start once the reader's WM_GPS_STOPPED is handled.
void StopCapture(LogPipe& log)
{
    PressStartStop();
    PumpUntil([&] { return log.Saw("thread stopped"); });
    PumpUntil([] { return false; }, 100);
}

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Needs at least one sample, since size() - 1 would wrap around for none; main returns before
// Report when a list is empty. For 100 samples and p = 0.95, 94.05 + 0.5 gives index 94.
double Percentile(std::vector<double> samples, double p)
{
    std::sort(samples.begin(), samples.end());
    const std::size_t at = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[std::min(at, samples.size() - 1)];
}

// Sends count fixes of distinct latitudes one by one; the latency of each until its repaint.
std::vector<double> Measure(const support::Pty& receiver, LogPipe& log, int count)
{
    std::vector<double> samples;
    for (int i = 0; i < count; ++i) {
        char latitude[16];
        // The fraction carries i itself, so latitudes differ even where the minutes repeat after
        // 60: i = 1 gives 5001.0001 and i = 61 gives 5001.0061. The painted text can then belong
        // to no other sentence of the series.
        std::snprintf(latitude, sizeof latitude, "50%02d.%04d", i % 60, i);
        const std::string sentence = NmeaSentence("GPGGA,101530.000," + std::string(latitude) +
                                                  ",N,00845.6789,E,1,07,1.2,112.4,M,47.9,M,,0000") + "\r\n";
        const std::string painted = std::string("gps str = ") + latitude + ",N";
        // Taken before the write, so the time to hand over the sentence is part of the latency.
        const auto sent = Clock::now();
        receiver.Write(sentence);
        // One missing repaint drops the whole series: the empty list makes main fail rather than
        // report figures from a part of it.
        if (!PumpUntil([&] { return log.Saw(painted); }, 5000)) {
            std::fprintf(stderr, "fix %d was never painted\n", i);
            return {};
        }
        samples.push_back(Milliseconds(Clock::now() - sent));
        // Handles what the last fix left in the queue, so that it does not delay the next sample.
        PumpUntil([] { return false; }, 20);
    }
    return samples;
}

void Report(const char* title, const std::vector<double>& samples)
{
    std::printf("  %-28s median %7.3f ms   95th percentile %7.3f ms   maximum %7.3f ms\n", title,
                Percentile(samples, 0.5), Percentile(samples, 0.95), Percentile(samples, 1.0));
}

} // namespace

int main(int argc, char** argv)
{
    int sentences = 100;
    if (!bench::ReadOptions(argc, argv, "korvalo-bench-fix-latency", {{"--sentences", "N", &sentences}}))
        return 2;
    if (!support::HaveGpsd()) {
        std::fprintf(stderr, "korvalo-bench-fix-latency: gpsd is not installed (scripts/setup installs it)\n");
        return 1;
    }
    bench::TempFolder home("korvalo-bench-fix");
    // Points the settings at the temporary folder, so that the bench does not overwrite the user's
    // own. The platform below is set without replacing a value already there, which allows a run
    // on a real display.
    setenv("XDG_CONFIG_HOME", (home.Path() / "config").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::filesystem::create_directories(home.Path() / "source");
    std::filesystem::create_directories(home.Path() / "destination");
    if (!bench::SetSetting(&AppConfig::SetSourceDir, home.Path() / "source") ||
        !bench::SetSetting(&AppConfig::SetDestinationDir, home.Path() / "destination") || !bench::StoreSettings())
        return 1;

    platform::SetProgramResourceImage(KorvaloResourceImage, KorvaloResourceImageSize);
    if (!CreateMainWindow(GetModuleHandleW(nullptr), SW_SHOW)) {
        std::fprintf(stderr, "korvalo-bench-fix-latency: no main window\n");
        return 1;
    }
    LogPipe log;
    std::printf("%s\n", bench::CommandText({argv, argv + argc}).c_str());
    std::printf("%d GGA sentences, one at a time, from the pseudo-terminal to the status line's repaint\n",
                sentences);

    std::vector<double> direct;
    {
        // The terminal lives to the end of this block, after StopCapture, so the reader does not
        // lose its device while it runs.
        support::Pty receiver;
        if (!bench::SetSetting(&AppConfig::SetComPort, receiver.SlavePath()))
            return 1;
        PressStartStop();
        // Sentences must wait until the terminal is in raw mode; before that, its line handling
        // could echo or change the bytes.
        if (!receiver.WaitUntilRaw())
            return 1;
        direct = Measure(receiver, log, sentences);
        StopCapture(log);
    }
    std::vector<double> throughGpsd;
    {
        support::Pty receiver;
        const int port = support::FreeLoopbackPort();
        support::Gpsd gpsd(port, receiver.SlavePath());
        // A port has at most five digits, so eight units hold it with its terminating zero.
        WCHAR portText[8];
        platform::Utf8ToWide(std::to_string(port).c_str(), portText, 8);
        // gpsd needs time to start. Its own hold on the terminal and its answer on the port are
        // both awaited before the capture is started, so its start-up is not measured.
        if (!receiver.WaitUntilRaw() ||
            !PumpUntil([&] { return GpsdAnswers(u"127.0.0.1", portText); }, 10000)) {
            std::fprintf(stderr, "korvalo-bench-fix-latency: gpsd did not start\n");
            return 1;
        }
        if (!bench::SetSetting(&AppConfig::SetComPort, "gpsd://127.0.0.1:" + std::to_string(port)))
            return 1;
        PressStartStop();
        // Sentences count from gpsd's answer to the watch request on.
        PumpUntil([&] { return log.Saw("{\"class\":\"WATCH\""); }, 5000);
        throughGpsd = Measure(receiver, log, sentences);
        StopCapture(log);
    }
    if (direct.empty() || throughGpsd.empty())
        return 1;
    Report("device read directly", direct);
    Report("through gpsd", throughGpsd);
    std::printf("  through gpsd / directly (median): %.2f\n", Percentile(throughGpsd, 0.5) / Percentile(direct, 0.5));
    DestroyWindow(MainWindowHandle);
    return 0;
}
