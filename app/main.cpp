// korvalo: the geotagger with its window.
#include <cstdio>
#include <cstring>

#include "app/main_window.h"
#include "platform/resource.h"

#ifndef KORVALO_LOG_ENABLED
#define KORVALO_LOG_ENABLED 0
#endif

// Constant-initialised, so the settings record sees it while it is constructed before main().
extern const bool BuildLogEnabled = KORVALO_LOG_ENABLED != 0;

namespace {

const char Usage[] =
    "usage: korvalo [--start]\n"
    "\n"
    "  --start  press Start as soon as the window is shown (for set-ups that capture unattended)\n";

} // namespace

int main(int argc, char** argv)
{
    WCHAR commandLine[8] = u"";
    if (argc == 2 && std::strcmp(argv[1], "--start") == 0) {
        StringCchCopyW(commandLine, 8, u"--start");
    } else if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(Usage, stdout);
        return 0;
    } else if (argc != 1) {
        std::fputs(Usage, stderr);
        return 2;
    }
    return WinMain(GetModuleHandleW(nullptr), nullptr, commandLine, SW_SHOW);
}
