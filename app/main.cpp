// korvalo: the geotagger with its window.
#include <cstdio>
#include <cstring>

#include "ui/main_window.h"
#include "platform/resource.h"
#include "resources/resource_image.h"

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
    SetProgramResourceImage(KorvaloResourceImage, KorvaloResourceImageSize);
    return WinMain(GetModuleHandleW(nullptr), nullptr, commandLine, SW_SHOW);
}
