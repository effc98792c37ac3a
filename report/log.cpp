// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/log.h"
#include "platform/extensions.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Readers log from their own threads while the UI thread may switch the log.
std::atomic<bool> enabled{KORVALO_LOG_ENABLED != 0};
std::atomic<std::FILE*> stream{nullptr};

void CloseLogAtExit()
{
    std::FILE* s = diagnostic::LogStream();
    std::fflush(s);
    // Standard error stays open: the run time's own diagnostics still write to it after us.
    if (s != stderr)
        std::fclose(s);
}

// Registered before main, as the first object of the process that can log is constructed.
const int kCloseRegistered = std::atexit(CloseLogAtExit);

} // namespace

namespace diagnostic {

bool LogEnabled()
{
    return enabled.load(std::memory_order_relaxed);
}

void SetLogEnabled(bool on)
{
    enabled.store(on, std::memory_order_relaxed);
}

void SetLogStream(std::FILE* to)
{
    stream.store(to);
}

std::FILE* LogStream()
{
    std::FILE* s = stream.load();
    return s == nullptr ? stderr : s;
}

void WriteLogLine(LPCWSTR text)
{
    const int length = lstrlenW(text);
    const bool endsLine = length > 0 && text[length - 1] == u'\n';
    char line[2048 * 3];
    if (!platform::WideToUtf8(text, line, sizeof line))
        std::strcpy(line, "(log line not representable)");
    std::FILE* s = LogStream();
    std::fputs(line, s);
    if (!endsLine)
        std::fputs("\n", s);
}

} // namespace diagnostic
