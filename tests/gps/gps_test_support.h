// Shared pieces of the receiver tests: a real pseudo-terminal, the captured log and the posted
// messages of a stand-in main window.
#pragma once

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "gps/gps_fix.h"
#include "gps/gps_reader.h"
#include "gps/serial_link.h"
#include "platform/kernel.h"
#include "platform/kernel/message_queue.h"
#include "settings/app_config.h"

// Upper bound for anything a test waits for; only reached when the code under test hangs.
constexpr DWORD GuardMs = 20000;

// The window the reader posts to in tests; nothing but its queue exists.
inline HWND TestWindow()
{
    return reinterpret_cast<HWND>(static_cast<std::intptr_t>(0x5150));
}

// A pseudo-terminal: the test plays the receiver on the master, the port under test opens the slave.
class Pty {
public:
    Pty()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            slavePath_ = ptsname(master_);
    }
    ~Pty() { HangUp(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool IsOpen() const { return master_ >= 0 && !slavePath_.empty(); }
    const std::string& SlavePath() const { return slavePath_; }

    bool Write(std::string_view bytes) const
    {
        while (!bytes.empty()) {
            const ssize_t n = ::write(master_, bytes.data(), bytes.size());
            if (n <= 0)
                return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Closing the master is the receiver going away: the slave sees a hang-up.
    void HangUp()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

    // True once the port under test has put the line into raw mode; bytes sent before would be cooked.
    bool WaitUntilRaw() const
    {
        for (DWORD waited = 0; waited < GuardMs; ++waited) {
            termios t{};
            if (tcgetattr(master_, &t) == 0 && (t.c_lflag & ICANON) == 0)
                return true;
            Sleep(1);
        }
        return false;
    }

private:
    int master_ = -1;
    std::string slavePath_;
};

inline void UsePort(const std::string& path, DWORD baudRate = 4800)
{
    Utf8ToWide(path.c_str(), Config.ComPort, sizeof Config.ComPort / sizeof Config.ComPort[0]);
    Config.BaudRate = baudRate;
}

// Points the log at a temporary file for the lifetime of the object. The stream is unbuffered so
// the text can be read while another thread is still writing.
class LogCapture {
public:
    LogCapture() : file_(std::tmpfile()), saved_(Config.LogStream)
    {
        std::setvbuf(file_, nullptr, _IONBF, 0);
        Config.LogStream = file_;
    }
    ~LogCapture()
    {
        Config.LogStream = saved_;
        std::fclose(file_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text() const
    {
        std::string text;
        char chunk[4096];
        off_t offset = 0;
        for (ssize_t n; (n = pread(fileno(file_), chunk, sizeof chunk, offset)) > 0; offset += n)
            text.append(chunk, static_cast<std::size_t>(n));
        return text;
    }

    // The log's lines without their line feeds.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        const std::string text = Text();
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }

    // Lines without the per-read byte counts, whose number depends on how the bytes arrived.
    std::vector<std::string> LinesWithoutReads() const
    {
        std::vector<std::string> lines;
        for (const std::string& line : Lines()) {
            if (line.find(" bytes read from com port") == std::string::npos)
                lines.push_back(line);
        }
        return lines;
    }

    // Sum and number of the "%ld bytes read from com port" lines so far.
    long BytesRead(int* reads = nullptr) const
    {
        long total = 0;
        int count = 0;
        for (const std::string& line : Lines()) {
            if (line.find(" bytes read from com port") != std::string::npos) {
                total += std::atol(line.c_str());
                ++count;
            }
        }
        if (reads)
            *reads = count;
        return total;
    }

    // Waits until the line reader has taken at least bytes bytes from the port.
    bool WaitForBytesRead(long bytes) const
    {
        for (DWORD waited = 0; waited < GuardMs; ++waited) {
            if (BytesRead() >= bytes)
                return true;
            Sleep(1);
        }
        return false;
    }

private:
    FILE* file_;
    FILE* saved_;
};

// The messages posted to TestWindow() so far, without waiting.
inline std::vector<UINT> TakeMessages()
{
    std::vector<UINT> messages;
    MSG msg{};
    while (PeekMessageW(&msg, TestWindow(), 0, 0, PM_REMOVE))
        messages.push_back(msg.message);
    return messages;
}

// The next message posted to TestWindow(); 0 when none came within the guard time.
inline UINT NextMessage()
{
    MSG msg{};
    return WaitPostedMessage(&msg, TestWindow(), 0, 0, GuardMs) ? msg.message : 0;
}

// A fresh FixLock and posts going to TestWindow() with none left over: what the receiver's code
// finds when capturing starts.
class GpsTest : public testing::Test {
protected:
    void SetUp() override
    {
        FixLock = CreateMutexW(nullptr, FALSE, nullptr);
        ASSERT_NE(FixLock, nullptr);
        MainWindowHandle = TestWindow();
        TakeMessages();
        FixValid = false;
    }
    void TearDown() override
    {
        CloseHandle(FixLock);
        FixLock = nullptr;
        MainWindowHandle = nullptr;
    }
};
