// SPDX-License-Identifier: GPL-3.0-or-later
// The diagnostic log: one line per call on standard error (or the stream a test gives it), only while
// it is switched on. Off unless the build or a program turns it on.
#pragma once

#include <cstdio>

#include "platform/kernel.h"

namespace diagnostic {

bool LogEnabled();
void SetLogEnabled(bool enabled);
// Where the lines go; standard error unless a test or a tool says otherwise.
void SetLogStream(std::FILE* stream);
std::FILE* LogStream();
// Writes text, and a line feed when it does not end with one.
void WriteLogLine(LPCWSTR text);

} // namespace diagnostic

// A line in the log; the format is checked against its arguments when the program is built.
template <typename... Args>
void Log(kernel::Format<Args...> format, Args... args)
{
    if (!diagnostic::LogEnabled())
        return;
    WCHAR text[2048];
    StringCchPrintfW(text, sizeof text / sizeof text[0], format, args...);
    diagnostic::WriteLogLine(text);
}
