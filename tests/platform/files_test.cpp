// SPDX-License-Identifier: GPL-3.0-or-later
// What the file and device calls give for real paths, and the texts of their failures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "platform/extensions.h"
#include "platform/kernel.h"
#include "tests/support/temp_folder.h"
#include "tests/support/text.h"

namespace {

using support::Narrow;
using support::TempFolder;
using support::Wide;

// Gives "(none)" where the system has no text, so that a missing message shows up in a comparison.
// The capacity is passed in characters, not bytes, hence the division.
std::string ErrorText(DWORD code)
{
    WCHAR text[128];
    if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                       sizeof text / sizeof text[0], nullptr) == 0)
        return "(none)";
    return Narrow(text);
}

// As the reader opens its port.
DWORD OpenPortFails(const std::string& path)
{
    // The string from Wide is a temporary that lives until the end of this statement, long enough
    // for the call but not for a pointer kept beyond it.
    const HANDLE port =
        CreateFileW(reinterpret_cast<LPCWSTR>(Wide(path).c_str()), GENERIC_READ, FILE_SHARE_READ, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    // An open that succeeds is closed again and reported as ERROR_SUCCESS, which fails any test
    // that expects an error.
    if (port != INVALID_HANDLE_VALUE) {
        CloseHandle(port);
        return ERROR_SUCCESS;
    }
    return GetLastError();
}

// The counterpart of OpenPortFails for stdio opens. The reason is taken from GetLastError, so
// _wfopen has to set it as CreateFileW does.
DWORD OpenFileFails(const std::string& path, LPCWSTR mode)
{
    FILE* file = _wfopen(reinterpret_cast<LPCWSTR>(Wide(path).c_str()), mode);
    if (file != nullptr) {
        std::fclose(file);
        return ERROR_SUCCESS;
    }
    return GetLastError();
}

TEST(FileErrors, APortThatIsALinkLoopSaysSo)
{
    TempFolder dir;
    // symlink does not ask whether its target exists, so "a" can point to "b" before "b" is made.
    ASSERT_EQ(0, symlink(dir.File("b").c_str(), dir.File("a").c_str()));
    ASSERT_EQ(0, symlink(dir.File("a").c_str(), dir.File("b").c_str()));
    const DWORD code = OpenPortFails(dir.File("a"));
    EXPECT_EQ(static_cast<DWORD>(ERROR_CANT_RESOLVE_FILENAME), code);
    EXPECT_EQ("too many levels of symbolic links", ErrorText(code));
    EXPECT_EQ(ELOOP, platform::ErrnoOf(code));
}

// Each failure keeps what it is: a Win32 code where one means the same, else the errno itself with
// strerror's text; never the device failure's "input/output error".
TEST(FileErrors, EachFailureKeepsItsOwnMeaning)
{
    TempFolder dir;
    dir.MakeFile("file");
    dir.MakeFolder("folder");
    // The failing call is kept as a function, so it runs inside the loop, under its row's trace
    // and right before its code is checked.
    struct Case {
        const char* what;
        std::function<DWORD()> fail;
        DWORD code;  // 0: an application code that carries the errno
        int error;
        std::string text;
    };
    // The 300 characters exceed the 255 bytes Linux file systems commonly allow for one name.
    // Writing to a folder is the row without a Win32 code of its own, so its text is strerror's.
    const Case cases[] = {
        {"missing", [&] { return OpenPortFails(dir.File("none")); }, ERROR_FILE_NOT_FOUND, ENOENT,
         "no such file or folder"},
        {"a file in the path", [&] { return OpenPortFails(dir.File("file/port")); }, ERROR_PATH_NOT_FOUND, ENOTDIR,
         "a part of the path is not a folder"},
        {"a name too long", [&] { return OpenPortFails(dir.File(std::string(300, 'n'))); },
         ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG, "the name is too long"},
        {"a folder written as a file", [&] { return OpenFileFails(dir.File("folder"), u"wb"); }, 0, EISDIR,
         std::strerror(EISDIR)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DWORD code = c.fail();
        // The mask keeps bits 31 to 29, of which just bit 29 may be set: that is the bit Win32
        // reserves for application codes.
        if (c.code != 0)
            EXPECT_EQ(c.code, code);
        else
            EXPECT_EQ(0x20000000u, code & 0xE0000000u) << "an application code, not " << code;
        EXPECT_EQ(c.error, platform::ErrnoOf(code));
        EXPECT_EQ(c.text, ErrorText(code));
    }
    EXPECT_EQ(0, platform::ErrnoOf(ERROR_SUCCESS));
    EXPECT_EQ("error 4294967295", ErrorText(0xFFFFFFFFu)) << "a code of no meaning says its number";
}

TEST(FileInformation, AFolderWhoseNameIsNotUtf8IsFound)
{
    TempFolder dir;
    // The byte 0xff occurs in no UTF-8 text, so plain decoding would lose it. The wide path has to
    // carry it in a form that leads back to the same folder.
    const std::string name = dir.MakeFolder("photos-\xff").string();
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(platform::PathToWide(name.c_str(), path, MAX_PATH));
    BY_HANDLE_FILE_INFORMATION info{};
    ASSERT_TRUE(platform::GetFileInformationByPath(path, &info)) << "error " << GetLastError();
    EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, info.dwFileAttributes);
    // This call returns its code instead of setting the last error. Had the byte been changed on
    // the way, a second folder would be created and the result would be success.
    EXPECT_EQ(static_cast<DWORD>(ERROR_ALREADY_EXISTS), static_cast<DWORD>(SHCreateDirectoryExW(nullptr, path, nullptr)));
}

} // namespace
