// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/log.h"
#include "tests/support/log_capture.h"

#include <unistd.h>

#include <stdexcept>

#include "settings/app_config.h"

namespace support {

// Swaps the diagnostic log stream for an unnamed temporary file and reads that file back with
// pread, which leaves the offset the logger writes at untouched.
LogCapture::LogCapture() : file_(std::tmpfile()), saved_(diagnostic::LogStream())
{
    if (file_ == nullptr)
        throw std::runtime_error("no temporary file for the log");
    std::setvbuf(file_, nullptr, _IONBF, 0);
    diagnostic::SetLogStream(file_);
}

LogCapture::~LogCapture()
{
    // The earlier stream goes back in before the file closes, so that the log is not left pointing
    // at a closed FILE.
    diagnostic::SetLogStream(saved_);
    std::fclose(file_);
}

std::string LogCapture::Text() const
{
    std::string text;
    char chunk[4096];
    off_t offset = 0;
    for (ssize_t n; (n = pread(fileno(file_), chunk, sizeof chunk, offset)) > 0; offset += n)
        text.append(chunk, static_cast<std::size_t>(n));
    return text;
}

std::vector<std::string> LogCapture::Lines() const
{
    std::vector<std::string> lines;
    const std::string text = Text();
    std::size_t start = 0;
    // Text after the last line feed is left out, as it may be a line still being written.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

}  // namespace support
