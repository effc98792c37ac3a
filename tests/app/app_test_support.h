// SPDX-License-Identifier: GPL-3.0-or-later
// Shared pieces of the program's tests: a folder tree of its own for every test (settings store,
// rendezvous folder, source and destination), the main window on Qt's offscreen platform, a real
// pseudo-terminal as the receiver, photos of our own making and what exiftool reads back.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/extensions.h"
#include "ui/capture_watcher.h"
#include "ui/main_window.h"
#include "ui/result_list.h"
#include "gps/fix_history.h"
#include "gps/gps_fix.h"
#include "gps/gps_reader.h"
#include "gps/serial_link.h"
#include "platform/resource.h"
#include "platform/testing.h"
#include "ui/resource_ids.h"
#include "settings/app_config.h"
#include "tests/gps/gps_test_support.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"
#include "tools/korvalo-make-photo/photo_builder.h"
#include "tools/nmea_sentence.h"

namespace apptest {

using support::Narrow;
using support::Wide;

// A GGA sentence with its checksum: quality 1 is a fix, 0 none.
inline std::string Gga(const std::string& latitude, char ns, const std::string& longitude, char ew, int quality,
                       const std::string& altitude)
{
    const std::string body = "GPGGA,123519," + latitude + "," + ns + "," + longitude + "," + ew + "," +
                             std::to_string(quality) + ",08,0.9," + altitude + ",M,46.9,M,,";
    return NmeaSentence(body) + "\r\n";
}

// GGA and RMC of one moment (receiver's clock = this system's), with a fix at latitude 50°lat' N or
// without one.
inline std::string Epoch(UtcMillis moment, double minutes, bool fix)
{
    char time[16];
    char date[8];
    const long long days = moment / kMillisPerDay;
    const UtcMillis ofDay = moment % kMillisPerDay;
    int year = 0, month = 0, day = 0;
    CivilFromDays(days, &year, &month, &day);
    std::snprintf(time, sizeof time, "%02lld%02lld%02lld.%02lld", ofDay / 3600000, ofDay / 60000 % 60, ofDay / 1000 % 60,
                  ofDay % 1000 / 10);
    std::snprintf(date, sizeof date, "%02d%02d%02d", day, month, year % 100);
    char latitude[16];
    std::snprintf(latitude, sizeof latitude, "50%07.4f", minutes);
    const std::string gga = std::string("GPGGA,") + time + "," + latitude + ",N,00845.6789,E," + (fix ? "1" : "0") +
                            ",08,0.9,112.4,M,46.9,M,,";
    const std::string rmc = std::string("GPRMC,") + time + "," + (fix ? "A" : "V") + "," + latitude +
                            ",N,00845.6789,E,0.0,0.0," + date + ",,,A";
    // RMC first, so that the first fix already has its date.
    return NmeaSentence(rmc) + "\r\n" + NmeaSentence(gga) + "\r\n";
}

// The fix of the examples: 50°12.3456' N, 8°45.6789' E, 112.4 m; the photo keeps seconds to 0.01".
inline std::string FixSentence()
{
    return Gga("5012.3456", 'N', "00845.6789", 'E', 1, "112.4");
}
constexpr double FixLatitude = 50 + 12.3456 / 60;
constexpr double FixLongitude = 8 + 45.6789 / 60;
constexpr double FixAltitude = 112.4;

inline std::vector<std::uint8_t> PhotoBytes()
{
    return photo::Build(photo::CameraPhoto());
}

inline std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
}

// Latitude, longitude and altitude as exiftool reads them, as numbers; empty when it reads none.
inline std::vector<double> ExifToolFix(const std::string& path)
{
    const std::string command = "exiftool -s3 -n -GPSLatitude -GPSLongitude -GPSAltitude '" + path + "' 2>/dev/null";
    std::vector<double> values;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        double value = 0;
        while (std::fscanf(pipe, "%lf", &value) == 1)
            values.push_back(value);
        pclose(pipe);
    }
    return values;
}

// A folder tree of one test, removed with it. The settings store and the rendezvous folder are the
// test's own, so a korvalo the machine runs is never found.
class TestFolders {
public:
    TestFolders()
    {
        for (const char* sub : {"config", "source", "destination", "outside"})
            std::filesystem::create_directory(root_ + "/" + sub);
        mkdir(Runtime().c_str(), 0700);
        setenv("XDG_CONFIG_HOME", Config().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", Runtime().c_str(), 1);
        // The capture's tracks go here, never into the user's data folder.
        setenv("XDG_DATA_HOME", Data().c_str(), 1);
    }
    TestFolders(const TestFolders&) = delete;
    TestFolders& operator=(const TestFolders&) = delete;

    const std::string& Root() const { return root_; }
    std::string Config() const { return root_ + "/config"; }
    std::string Runtime() const { return root_ + "/runtime"; }
    std::string Data() const { return root_ + "/data"; }
    std::string Source() const { return root_ + "/source"; }
    std::string Destination() const { return root_ + "/destination"; }
    std::string Outside() const { return root_ + "/outside"; }
    std::string Store() const { return Config() + "/korvalo/registry.reg"; }

private:
    support::TempFolder folder_{"korvalo-app-test"};
    std::string root_ = folder_.Path().string();
};

// Settings as the settings dialog would leave them, written to the store so that the main window
// finds them at creation.
inline void StoreSettings(const std::string& port, const std::string& source, const std::string& destination)
{
    EXPECT_TRUE(Config.SetComPort(support::Wide(port).c_str()));
    Config.SetBaudRate(4800);
    EXPECT_TRUE(Config.SetSourceDir(support::Wide(source).c_str()));
    EXPECT_TRUE(Config.SetDestinationDir(support::Wide(destination).c_str()));
    EXPECT_FALSE(Config.Save().Failed());
}

inline HWND StartStopButton()
{
    return GetDlgItem(MainWindowHandle, IDC_START_STOP);
}

inline std::string Caption(HWND control)
{
    return Narrow(usertest::ControlText(control));
}

inline std::vector<std::string> ResultLines()
{
    std::vector<std::string> lines;
    for (const std::u16string& line : usertest::ListLines(ResultList))
        lines.push_back(Narrow(line));
    return lines;
}

inline int Count(const std::string& text, const std::string& what)
{
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// Pumps the window system until done() holds; false when the guard time ran out first.
inline bool PumpUntil(const std::function<bool()>& done)
{
    return usertest::PumpUntil(done, static_cast<int>(GuardMs));
}

// Pumps for a while with nothing expected, so that anything that would wrongly happen can.
inline void PumpFor(int ms)
{
    usertest::PumpUntil([] { return false; }, ms);
}

// How many pixels of the band y0..y1 (client coordinates) have exactly this colour.
inline int PixelsOfColour(HWND window, int y0, int y1, std::uint32_t rgb)
{
    const usertest::Pixels pixels = usertest::GrabWindow(window);
    int count = 0;
    for (int y = y0; y < y1 && y < pixels.height; ++y) {
        for (int x = 0; x < pixels.width; ++x)
            count += pixels.At(x, y) == rgb ? 1 : 0;
    }
    return count;
}
// The status colours, which meet 4.5:1 on the white band.
constexpr std::uint32_t Green = 0x006E28;
constexpr std::uint32_t Red = 0xBE0000;

// The main window on a folder tree of its own, with the log captured and every message box
// answered with OK. Readers still running at the end are ended through a hang-up of the receiver.
class MainWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(receiver.IsOpen());
        usertest::SetMessageBoxHook([this](const usertest::ShownMessageBox& box) {
            boxes.push_back(box);
            if (whileBoxUp)
                whileBoxUp(box);
            return IDOK;
        });
        // The handheld's screen unless the test asks for another: its window, list and soft keys.
        usertest::SetScreenSize(screenWidth, screenHeight);
        // Each test is a fresh start of the program, with no bytes of an earlier receiver.
        ReaderRunning = false;
        FixValid = false;
        StoreSettings(receiver.SlavePath(), folders.Source(), folders.Destination());
        ASSERT_TRUE(CreateMainWindow(GetModuleHandleW(nullptr), SW_SHOW));
        window = MainWindowHandle;
    }

    void TearDown() override
    {
        ReaderRunning = false;
        receiver.HangUp();
        EXPECT_TRUE(PumpUntil([this] { return ReadersEnded(); })) << "a reader thread did not end";
        if (IsWindow(window))
            DestroyWindow(window);
        EndLoop();
        usertest::SetDialogHook({});
        usertest::SetMessageBoxHook({});
        UnregisterClassW(u"KORVALO_MULTI", GetModuleHandleW(nullptr));
        usertest::ResetScreenSize();
    }

    int screenWidth = 480;
    int screenHeight = 640;

    // Gives the queue's remaining messages to their (gone) windows and takes the quit message,
    // whether or not the test's own loop already took the window's.
    static void EndLoop()
    {
        PostQuitMessage(0);
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0)
            DispatchMessageW(&msg);
    }

    bool ReadersEnded() const
    {
        const std::string text = log.Text();
        return Count(text, "thread started\n") == Count(text, "thread stopped\n");
    }

    void PressStartStop() { ASSERT_TRUE(usertest::ClickButton(StartStopButton())); }

    // Start with a receiver whose line is ready for sentences.
    void StartReceiving()
    {
        PressStartStop();
        ASSERT_TRUE(receiver.WaitUntilRaw());
    }

    void SendFix()
    {
        ASSERT_TRUE(receiver.Write(FixSentence()));
        ASSERT_TRUE(PumpUntil([] { return FixValid.load(); }));
    }

    std::string Source(const std::string& name) const { return folders.Source() + "/" + name; }
    std::string Destination(const std::string& name) const { return folders.Destination() + "/" + name; }

    TestFolders folders;
    LogCapture log;
    Pty receiver;
    HWND window = nullptr;
    std::vector<usertest::ShownMessageBox> boxes;
    std::function<void(const usertest::ShownMessageBox&)> whileBoxUp;
};

}  // namespace apptest
