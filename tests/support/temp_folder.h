// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh folder /tmp/PREFIX-XXXXXX, removed with everything in it when the object goes. /tmp and
// not $TMPDIR: paths in it stay short enough for a port name.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace support {

class TempFolder {
public:
    explicit TempFolder(std::string_view prefix = "kv");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The path of name inside the folder; nothing is created.
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    // Creates the folder (and those above it) inside this one.
    std::filesystem::path MakeFolder(const std::string& relative) const;
    // Creates a file holding bytes (and the folders above it) inside this one.
    std::filesystem::path MakeFile(const std::string& relative, std::string_view bytes = "x") const;

private:
    std::filesystem::path path_;
};

}  // namespace support
