// SPDX-License-Identifier: GPL-3.0-or-later
// A HEIF's Exif item wherever its boxes put it: read as exiftool reads it, and a malformed box read
// as no Exif at all.
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "geotag/raw_metadata.h"
#include "tests/geotag/geotag_test_support.h"
#include "tests/geotag/raw_builder.h"

using namespace geotag_test;

namespace {

constexpr WORD kTagDateTimeOriginal = 0x9003;

// What the reader finds: the Exif IFD's DateTimeOriginal ("" for no Exif IFD) and a position.
struct Found {
    std::string dateTimeOriginal;
    bool position = false;
};

Found ReadHeif(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    const RawExif exif = FindRawExif(fd);
    char text[64] = "";
    Found found;
    if (exif.exif.present && ReadIfdText(fd, exif.exif, kTagDateTimeOriginal, text, sizeof text))
        found.dateTimeOriginal = text;
    found.position = HoldsPosition(fd, exif.gps);
    close(fd);
    return found;
}

raw::Description Heif(void (*change)(raw::HeifLayout&), bool position)
{
    raw::Description d;
    d.container = raw::Container::Heif;
    d.gpsIfd = position;
    d.gpsPosition = position;
    change(d.heif);
    return d;
}

// Writes value, big-endian in size bytes, behind bytes from the start of the first box of type
// (negative: into its header).
void Patch(Bytes& bytes, const char* type, std::ptrdiff_t behind, std::uint64_t value, unsigned size)
{
    const auto at = std::search(bytes.begin(), bytes.end(), type, type + 4);
    ASSERT_NE(at, bytes.end()) << type;
    const std::size_t p = static_cast<std::size_t>(at - bytes.begin() + behind);
    for (unsigned i = 0; i < size; ++i)
        bytes[p + i] = static_cast<std::uint8_t>(value >> (8 * (size - 1 - i)));
}

} // namespace

// Each way the item location and item information boxes can say where the Exif item lies, with and
// without a position: the reader and exiftool find the same DateTimeOriginal and latitude. exiftool
// does not extract an item from idat, but its warning shows it found the Exif item there.
TEST(HeifExif, EveryLayoutIsReadAsExiftoolReadsIt)
{
    ASSERT_TRUE(HaveProgram("exiftool"));
    const struct {
        const char* name;
        void (*change)(raw::HeifLayout&);
    } layouts[] = {
        {"one extent in mdat", [](raw::HeifLayout&) {}},
        {"in idat", [](raw::HeifLayout& l) { l.constructionMethod = 1, l.ilocVersion = 1; }},
        {"three extents in mdat", [](raw::HeifLayout& l) { l.extents = 3; }},
        {"three extents in idat", [](raw::HeifLayout& l) { l.extents = 3, l.constructionMethod = 1, l.ilocVersion = 1; }},
        {"iloc version 2, 8-byte offsets and lengths",
         [](raw::HeifLayout& l) { l.ilocVersion = 2, l.offsetSize = 8, l.lengthSize = 8; }},
        {"a 4-byte base offset, two extents", [](raw::HeifLayout& l) { l.baseOffsetSize = 4, l.extents = 2; }},
        {"an 8-byte base offset in idat",
         [](raw::HeifLayout& l) { l.baseOffsetSize = 8, l.constructionMethod = 1, l.ilocVersion = 1; }},
        {"4-byte extent indexes", [](raw::HeifLayout& l) { l.ilocVersion = 1, l.indexSize = 4, l.extents = 2; }},
        {"8-byte extent indexes, iloc version 2", [](raw::HeifLayout& l) { l.ilocVersion = 2, l.indexSize = 8; }},
        {"iinf version 1, infe version 3", [](raw::HeifLayout& l) { l.iinfVersion = 1, l.infeVersion = 3; }},
    };
    TempDir dir;
    for (const auto& layout : layouts) {
        for (const bool position : {false, true}) {
            SCOPED_TRACE(std::string(layout.name) + (position ? ", with a position" : ""));
            const raw::Description d = Heif(layout.change, position);
            const std::string path = Write(dir, "IMG_0001.HEIC", raw::Build(d));
            const Found found = ReadHeif(path);
            EXPECT_EQ(found.dateTimeOriginal, "2024:05:17 09:58:28");
            EXPECT_EQ(found.position, position);
            const std::string exiftool =
                RunProgram({"exiftool", "-s3", "-n", "-Warning", "-DateTimeOriginal", "-GPSLatitude", path}).out;
            if (d.heif.constructionMethod == 1)
                EXPECT_EQ(exiftool, "Can't currently extract Exif with construction method 1\n");
            else
                EXPECT_EQ(exiftool, found.dateTimeOriginal + "\n" + (position ? "50.2\n" : ""));
        }
    }
}

// A box that says more than it holds, an item in another item or past the file, counts that would
// run past their box, an empty IFD0: no Exif, no crash. The base layout's iloc (version 0, 4-byte offsets and
// lengths, the image item first) puts the Exif item's extent count 30 bytes behind its type, the
// extent's offset at 32 and its length at 36; the image item's extent count at 16.
TEST(HeifExif, MalformedBoxesAreNotRead)
{
    const struct {
        const char* name;
        void (*change)(raw::HeifLayout&);
        void (*patch)(Bytes&);
    } cases[] = {
        {"the item in another item's data", [](raw::HeifLayout& l) { l.constructionMethod = 2, l.ilocVersion = 1; },
         [](Bytes&) {}},
        {"iloc version 3", [](raw::HeifLayout&) {}, [](Bytes& b) { Patch(b, "iloc", 4, 3, 1); }},
        {"iloc offsets of 2 bytes", [](raw::HeifLayout&) {}, [](Bytes& b) { Patch(b, "iloc", 8, 0x24, 1); }},
        {"iinf longer than meta", [](raw::HeifLayout&) {}, [](Bytes& b) { Patch(b, "iinf", -4, 0x7FFFFFFF, 4); }},
        {"meta longer than the file", [](raw::HeifLayout&) {}, [](Bytes& b) { Patch(b, "meta", -4, 0xFFFFFFF0, 4); }},
        {"the image item counts 65535 extents", [](raw::HeifLayout&) {},
         [](Bytes& b) { Patch(b, "iloc", 16, 0xFFFF, 2); }},
        {"the Exif item counts 65535 extents", [](raw::HeifLayout&) {},
         [](Bytes& b) { Patch(b, "iloc", 30, 0xFFFF, 2); }},
        {"an extent starting past the file", [](raw::HeifLayout&) {},
         [](Bytes& b) { Patch(b, "iloc", 32, 0xFFFFFF00, 4); }},
        {"an extent ending past the file", [](raw::HeifLayout&) {}, [](Bytes& b) { Patch(b, "iloc", 36, 0x00FFFFFF, 4); }},
        {"an extent ending past idat", [](raw::HeifLayout& l) { l.constructionMethod = 1, l.ilocVersion = 1; },
         [](Bytes& b) { Patch(b, "iloc", 40, 0x1000, 4); }},
        {"an 8-byte extent length of 2^32", [](raw::HeifLayout& l) { l.lengthSize = 8, l.ilocVersion = 1; },
         [](Bytes& b) { Patch(b, "iloc", 44, 0x100000000, 8); }},
        {"IFD0 with no entries", [](raw::HeifLayout& l) { l.extents = 2; },
         [](Bytes& b) { Patch(b, "MM\0\x2a", 8, 0, 2); }},
        {"65535 extents of no size, each the whole file",
         [](raw::HeifLayout& l) { l.offsetSize = 0, l.lengthSize = 0; }, [](Bytes& b) { Patch(b, "iloc", 22, 0xFFFF, 2); }},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes photo = raw::Build(Heif(c.change, true));
        c.patch(photo);
        const Found found = ReadHeif(Write(dir, "IMG_0001.HEIC", photo));
        EXPECT_EQ(found.dateTimeOriginal, "");
        EXPECT_FALSE(found.position);
    }
}
