// korvalo-make-photo: writes an Exif JPEG of our own making, for the demo and for trying korvalo-tag.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/korvalo-make-photo/photo_builder.h"

namespace {

void Usage(std::FILE* out)
{
    std::fputs("usage: korvalo-make-photo [--size BYTES] [--big-endian] [--no-thumbnail] OUT.jpg\n"
               "Writes a camera-like Exif JPEG (IFD0, Exif IFD, Interoperability IFD and, unless\n"
               "--no-thumbnail, IFD1 with a thumbnail), padded to at least BYTES bytes.\n",
               out);
}

} // namespace

int main(int argc, char** argv)
{
    photo::Description description = photo::CameraPhoto();
    const char* out = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            Usage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--big-endian") == 0) {
            description.bigEndian = true;
        } else if (std::strcmp(argv[i], "--no-thumbnail") == 0) {
            description.ifd1 = false;
        } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long long size = std::strtoull(argv[++i], &end, 10);
            if (*argv[i] == 0 || *end != 0 || size > (1ull << 32)) {
                std::fprintf(stderr, "korvalo-make-photo: --size needs a number of bytes\n");
                return 2;
            }
            description.fileSize = static_cast<std::size_t>(size);
        } else if (argv[i][0] != '-' && out == nullptr) {
            out = argv[i];
        } else {
            Usage(stderr);
            return 2;
        }
    }
    if (out == nullptr) {
        Usage(stderr);
        return 2;
    }
    if (!photo::WriteFile(out, photo::Build(description))) {
        std::fprintf(stderr, "korvalo-make-photo: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
