// SPDX-License-Identifier: GPL-3.0-or-later
// korvalo-make-photo: writes an Exif JPEG of our own making, for the demo and for trying korvalo-tag.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "tools/korvalo-make-photo/photo_builder.h"

namespace {

// The caller picks the stream: asked for with --help the text goes to stdout with exit code 0,
// after a bad command line to stderr with 2.
void Usage(std::FILE* out)
{
    std::fputs("usage: korvalo-make-photo [--size BYTES] [--big-endian] [--no-thumbnail] [--jfif-first]\n"
               "                          [--no-exif] [--empty-gps] [--gps] [--print-im] [--ifd0-at OFFSET]\n"
               "                          [--app1-length LENGTH] OUT.jpg\n"
               "Writes a camera-like Exif JPEG (IFD0, Exif IFD, Interoperability IFD and, unless\n"
               "--no-thumbnail, IFD1 with a thumbnail), padded to at least BYTES bytes; --jfif-first puts\n"
               "a JFIF segment in front of the Exif block, --no-exif leaves the Exif block out, --empty-gps\n"
               "adds a GPS IFD without a position and --gps one with a latitude, --print-im adds a PrintIM\n"
               "block (0xC4A5) to IFD0, --ifd0-at puts IFD0 at an even TIFF offset other than 8, and\n"
               "--app1-length pads the Exif block to that segment length.\n",
               out);
}

} // namespace

// Options are applied from left to right to one description, so a later option overrides an
// earlier one that sets the same field. Exit code 2 means that the arguments were refused, here or
// by Build, and 1 that the file could not be written.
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
        } else if (std::strcmp(argv[i], "--jfif-first") == 0) {
            description.app0First = true;
        } else if (std::strcmp(argv[i], "--no-exif") == 0) {
            description.exifBlock = false;
        } else if (std::strcmp(argv[i], "--empty-gps") == 0 || std::strcmp(argv[i], "--gps") == 0) {
            description.gpsIfd = true;
            description.gpsPosition = std::strcmp(argv[i], "--gps") == 0;
        } else if (std::strcmp(argv[i], "--print-im") == 0) {
            description.ifd0.push_back(photo::PrintIm());
        } else if ((std::strcmp(argv[i], "--ifd0-at") == 0 || std::strcmp(argv[i], "--app1-length") == 0) && i + 1 < argc) {
            // The option's name is looked at before ++i moves on to its value; after that the name
            // is argv[i - 1]. A value option given last, with nothing behind it, falls through to
            // the usage text.
            const bool ifd0 = std::strcmp(argv[i], "--ifd0-at") == 0;
            char* end = nullptr;
            const unsigned long value = std::strtoul(argv[++i], &end, 10);
            // An empty value has to be tested for by itself, since strtoul returns 0 for it with
            // *end also 0. IFD0 cannot start below 8 because the TIFF header fills those bytes. An
            // APP1 length of 1 to 7 passes here and is refused by Build.
            if (*argv[i] == 0 || *end != 0 || value > 0xFFFF || (ifd0 && (value < 8 || value % 2 != 0))) {
                std::fprintf(stderr, "korvalo-make-photo: %s needs %s\n", argv[i - 1],
                             ifd0 ? "an even offset of 8 or more" : "a segment length up to 65535");
                return 2;
            }
            (ifd0 ? description.ifd0Offset : description.app1Length) = static_cast<std::uint32_t>(value);
        } else if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            char* end = nullptr;
            const unsigned long long size = std::strtoull(argv[++i], &end, 10);
            if (*argv[i] == 0 || *end != 0 || size > (1ull << 32)) {
                std::fprintf(stderr, "korvalo-make-photo: --size needs a number of bytes\n");
                return 2;
            }
            description.fileSize = static_cast<std::size_t>(size);
        } else if (argv[i][0] != '-' && out == nullptr) {
            // Only the first word without a leading dash is the output; a second one ends in the
            // usage text.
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
    std::vector<std::uint8_t> bytes;
    try {
        // Build throws invalid_argument when a requested offset or length does not fit the layout.
        // The output is opened only after Build has succeeded, so refused arguments leave an
        // existing file untouched.
        bytes = photo::Build(description);
    } catch (const std::invalid_argument& error) {
        std::fprintf(stderr, "korvalo-make-photo: %s\n", error.what());
        return 2;
    }
    if (!photo::WriteFile(out, bytes)) {
        std::fprintf(stderr, "korvalo-make-photo: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
