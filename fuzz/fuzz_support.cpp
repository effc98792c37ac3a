// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/extensions.h"
#include "report/log.h"
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "settings/app_config.h"

namespace fuzz {

namespace {

// Stays null until TempFolder first succeeds. The string is never deleted, so RemoveFolder can
// still read it during exit.
std::string* Folder = nullptr;

void RemoveFolder()
{
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing inside an exit handler.
    std::filesystem::remove_all(*Folder, ignored);
}

} // namespace

const std::string& TempFolder()
{
    if (Folder == nullptr) {
        const char* base = std::getenv("TMPDIR");
        // A relative or unset TMPDIR falls back to /tmp. mkdtemp then overwrites the six X's in
        // place, so pattern ends up as the real path.
        std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/korvalo-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("korvalo fuzz: mkdtemp");
            std::abort();
        }
        Folder = new std::string(pattern);
        std::atexit(RemoveFolder);
    }
    return *Folder;
}

void QuietLog()
{
    diagnostic::SetLogEnabled(true);
    if (std::FILE* sink = std::fopen("/dev/null", "w"))
        diagnostic::SetLogStream(sink);
}

bool WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fwrite(data, 1, size, file) == size;
    // fclose comes first so the file is closed even after a short write, and a failed final flush
    // also counts as failure.
    return std::fclose(file) == 0 && written;
}

bool ReadBytes(const std::string& path, Bytes* bytes)
{
    bytes->clear();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    std::uint8_t chunk[8192];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes->insert(bytes->end(), chunk, chunk + got);
    // fread returns 0 at the end and on error alike; only ferror tells them apart.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

std::u16string Wide(const std::string& utf8)
{
    // UTF-16 never needs more units than UTF-8 has bytes: a four-byte character takes two. The
    // extra unit holds the terminator.
    std::u16string wide(utf8.size() + 1, u'\0');
    if (!platform::Utf8ToWide(utf8.c_str(), wide.data(), wide.size()))
        Broken("a temporary path converts to UTF-16", __FILE__, __LINE__);
    wide.resize(static_cast<std::size_t>(lstrlenW(wide.c_str())));
    return wide;
}

void Broken(const char* property, const char* file, int line)
{
    std::fprintf(stderr, "==korvalo fuzz== property broken at %s:%d: %s\n", file, line, property);
    // abort skips atexit handlers, so the temporary folder remains after a finding.
    std::abort();
}

} // namespace fuzz
