// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "platform/extensions.h"
#include "platform/kernel.h"
#include "platform/kernel/message_queue.h"
#include "settings/app_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/pty.h"
#include "tests/support/text.h"

// Upper bound for anything a test waits for; only reached when the code under test hangs.
constexpr DWORD GuardMs = 20000;

// The window the reader posts to in tests; nothing but its queue exists.
inline HWND TestWindow()
{
    return reinterpret_cast<HWND>(static_cast<std::intptr_t>(0x5150));
}

using support::Pty;

inline void UsePort(const std::string& path, DWORD baudRate = 4800)
{
    EXPECT_TRUE(Config.SetComPort(support::Wide(path.c_str()).c_str()));
    Config.SetBaudRate(baudRate);
}

inline HANDLE OpenPort()
{
    Reason reason;
    return OpenGpsPort(CurrentPortSettings(), &reason);
}

// Waits through NoLine for the next line; false when the device failed first.
inline bool NextLine(LineReader* reader, HANDLE port)
{
    for (;;) {
        const LineRead read = ReadGpsLine(reader, port);
        if (read != LineRead::NoLine)
            return read == LineRead::Line;
    }
}

// The captured log, with what the receiver's tests read from it.
class LogCapture : public support::LogCapture {
public:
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
