// SPDX-License-Identifier: GPL-3.0-or-later
// Points the settings record's log at a temporary file for the lifetime of the object. The stream
// is unbuffered, so the text can be read while another thread is still writing.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace support {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Everything logged so far.
    std::string Text() const;
    // The lines logged so far, without their line feeds.
    std::vector<std::string> Lines() const;

private:
    std::FILE* file_;
    std::FILE* saved_;
};

}  // namespace support
