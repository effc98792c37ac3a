// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/temp_folder.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace support {

// Makes a uniquely named folder, fills it on request and deletes the whole tree in the destructor,
// where errors go into an ignored error_code.
TempFolder::TempFolder(std::string_view prefix)
{
    std::string pattern = "/tmp/" + std::string(prefix) + "-XXXXXX";
    // mkdtemp replaces the six X in place, so it needs the string's own writable buffer.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    // A test may have taken the rights away from a folder inside; give them back to remove it.
    std::error_code ignored;
    for (fs::recursive_directory_iterator it(path_, fs::directory_options::skip_permission_denied, ignored), end;
         it != end; it.increment(ignored)) {
        // Rights are added before the increment steps into the folder. Links are passed over,
        // since permissions would follow them to a target outside.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

fs::path TempFolder::MakeFolder(const std::string& relative) const
{
    fs::create_directories(path_ / relative);
    return path_ / relative;
}

fs::path TempFolder::MakeFile(const std::string& relative, std::string_view bytes) const
{
    const fs::path path = path_ / relative;
    fs::create_directories(path.parent_path());
    // The unnamed stream closes at the end of this statement, so the bytes are written out before
    // the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

}  // namespace support
