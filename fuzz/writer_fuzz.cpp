// SPDX-License-Identifier: GPL-3.0-or-later
// The geotag writer on arbitrary source bytes. On every input: the source's bytes never change;
// when the writer reports success, everything in front of the Exif block and behind it is the
// source's, every byte of the source's TIFF data stays where it was (only the header's IFD0 offset,
// and in a block that would not fit otherwise the old IFD0's table and zero padding, change), the
// new IFD0 holds the old entries byte for byte with one GPS pointer before the first higher tag,
// every value and the thumbnail they point at keep their bytes, the GPS IFD decodes back to the fix
// and the copy given to the writer again is refused as tagged. A photo without an Exif block gets
// one behind SOI and the APP0 segments that lead.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "geotag/exif_gps_writer.h"

namespace {

struct Paths {
    std::u16string source, destination, again;
    std::string sourceUtf8, destinationUtf8;
};

const Paths& Files()
{
    static const Paths* paths = [] {
        const std::string folder = fuzz::TempFolder();
        auto* p = new Paths;
        p->sourceUtf8 = folder + "/source.jpg";
        p->destinationUtf8 = folder + "/tagged.jpg";
        p->source = fuzz::Wide(p->sourceUtf8);
        p->destination = fuzz::Wide(p->destinationUtf8);
        p->again = fuzz::Wide(folder + "/tagged-again.jpg");
        return p;
    }();
    return *paths;
}

// 48 deg 7.038' N, 11 deg 31' E, 545.4 m above sea level.
GpsFix TheFix()
{
    GpsFix fix{};
    fix.SetLatitude("4807.038");
    fix.SetLatitudeRef('N');
    fix.SetLongitude("01131.000");
    fix.SetLongitudeRef('E');
    fix.SetAltitude("545.4");
    fix.SetAltitudeRef(0);
    return fix;
}

// A reader of TIFF data of its own, independent of the writer's byte-order code.
struct Tiff {
    const std::uint8_t* bytes;
    std::size_t size;
    bool big;

    bool Has(std::uint64_t at, std::uint64_t n) const { return at <= size && size - at >= n; }
    std::uint32_t U16(std::size_t at) const
    {
        return big ? (bytes[at] << 8 | bytes[at + 1]) : (bytes[at] | bytes[at + 1] << 8);
    }
    std::uint32_t U32(std::size_t at) const
    {
        return big ? (U16(at) << 16 | U16(at + 2)) : (U16(at) | U16(at + 2) << 16);
    }
    bool TableFits(std::uint32_t at) const { return at >= 8 && Has(at, 2) && Has(at, 2 + 12 * std::uint64_t{U16(at)} + 4); }
};

// One entry of the GPS IFD as it must read back for the fix.
struct GpsEntry {
    std::uint32_t tag, type, count;
    std::uint32_t rationals[6]; // numerator, denominator pairs; unused for the byte entries
    std::uint8_t value0;        // first value byte of a BYTE or ASCII entry
};
// The position, the altitude and the measure mode of a 3D fix.
constexpr GpsEntry kExpected[] = {
    {0x00, 1, 4, {}, 2},
    {0x01, 2, 2, {}, 'N'},
    {0x02, 5, 3, {48, 1, 7, 1, 228, 100}, 0},
    {0x03, 2, 2, {}, 'E'},
    {0x04, 5, 3, {11, 1, 31, 1, 0, 100}, 0},
    {0x05, 1, 1, {}, 0},
    {0x06, 5, 1, {54540, 100}, 0},
    {0x0A, 2, 2, {}, '3'},
};
constexpr std::uint32_t kExpectedEntries = sizeof kExpected / sizeof kExpected[0];

// Bytes per component as TIFF counts them.
std::uint64_t TypeSize(std::uint32_t type)
{
    static const std::uint8_t kSizes[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < sizeof kSizes ? kSizes[type] : 0;
}

// The segments in front of the image data: where the Exif APP1 segment stands (0 when there is
// none) and where the APP0 segments that lead end.
struct Segments {
    std::size_t exif = 0;
    std::size_t afterApp0 = 2;
};

Segments FindSegments(const fuzz::Bytes& b)
{
    Segments found;
    bool leading = true;
    for (std::size_t at = 2; at + 4 <= b.size() && b[at] == 0xFF;) {
        if (b[at + 1] == 0xFF) {
            ++at;
            continue;
        }
        const std::uint8_t marker = b[at + 1];
        if ((marker < 0xE0 || marker > 0xEF) && marker != 0xFE)
            break;
        const std::size_t length = std::size_t{b[at + 2]} << 8 | b[at + 3];
        if (marker == 0xE1 && length >= 8 && at + 10 <= b.size() && std::memcmp(&b[at + 4], "Exif\0\0", 6) == 0) {
            found.exif = at;
            return found;
        }
        leading = leading && marker == 0xE0;
        if (leading)
            found.afterApp0 = at + 2 + length;
        at += 2 + length;
    }
    return found;
}

std::size_t SegmentEnd(const fuzz::Bytes& b, std::size_t at) { return at + 2 + (std::size_t{b[at + 2]} << 8 | b[at + 3]); }

// The copy's GPS IFD holds the fix.
void CheckGps(const Tiff& t, std::uint32_t gps)
{
    FUZZ_CHECK(gps % 2 == 0 && t.TableFits(gps) && t.U16(gps) == kExpectedEntries);
    for (std::uint32_t i = 0; i < kExpectedEntries; ++i) {
        const std::size_t at = gps + 2 + 12 * i;
        const GpsEntry& want = kExpected[i];
        FUZZ_CHECK(t.U16(at) == want.tag && t.U16(at + 2) == want.type && t.U32(at + 4) == want.count);
        if (want.type != 5) {
            FUZZ_CHECK(t.bytes[at + 8] == want.value0);
            continue;
        }
        const std::uint32_t values = t.U32(at + 8);
        FUZZ_CHECK(values % 2 == 0 && t.Has(values, 8 * want.count));
        for (std::uint32_t k = 0; k < 2 * want.count; ++k)
            FUZZ_CHECK(t.U32(values + 4 * k) == want.rationals[k]);
    }
    FUZZ_CHECK(t.U32(gps + 2 + 12 * kExpectedEntries) == 0);
}

// Every value an IFD of the source points at (and the thumbnail) reads the same in the copy.
void CheckValuesKept(const Tiff& s, const Tiff& t, std::uint32_t table, int depth)
{
    if (depth > 4 || !s.TableFits(table))
        return;
    std::uint64_t thumbnail = 0, thumbnailLength = 0;
    for (std::uint32_t i = 0; i < s.U16(table); ++i) {
        const std::size_t a = table + 2 + 12 * i;
        const std::uint32_t tag = s.U16(a);
        const std::uint64_t size = TypeSize(s.U16(a + 2)) * s.U32(a + 4);
        const std::uint32_t value = s.U32(a + 8);
        // A pointer as a reader may follow it: one LONG or IFD offset, or one of a type no reader knows.
        const std::uint32_t type = s.U16(a + 2);
        const bool pointer = ((type == 4 || type == 13) && s.U32(a + 4) == 1) || TypeSize(type) == 0;
        if ((tag == 0x8769 || tag == 0xA005) && pointer)
            CheckValuesKept(s, t, value, depth + 1);
        else if (size > 4 && s.Has(value, size))
            FUZZ_CHECK(std::memcmp(s.bytes + value, t.bytes + value, size) == 0);
        if (tag == 0x0201 && size == 4)
            thumbnail = value;
        if (tag == 0x0202 && s.U16(a + 2) == 4 && s.U32(a + 4) == 1)
            thumbnailLength = value;
    }
    if (thumbnail != 0 && s.Has(thumbnail, thumbnailLength))
        FUZZ_CHECK(std::memcmp(s.bytes + thumbnail, t.bytes + thumbnail, thumbnailLength) == 0);
    const std::uint32_t next = s.U32(table + 2 + 12 * s.U16(table));
    if (depth == 0 && next != 0)
        CheckValuesKept(s, t, next, depth + 1);
}

void CheckTagged(const fuzz::Bytes& source, const fuzz::Bytes& tagged)
{
    const Segments in = FindSegments(source);
    const Segments out = FindSegments(tagged);
    FUZZ_CHECK(out.exif != 0);
    const std::size_t at = in.exif != 0 ? in.exif : in.afterApp0;
    FUZZ_CHECK(out.exif == at && std::memcmp(source.data(), tagged.data(), at) == 0);
    const std::size_t sourceEnd = in.exif != 0 ? SegmentEnd(source, at) : at;
    const std::size_t copyEnd = SegmentEnd(tagged, at);
    FUZZ_CHECK(copyEnd <= tagged.size() && tagged.size() - copyEnd == source.size() - sourceEnd);
    FUZZ_CHECK(std::memcmp(source.data() + sourceEnd, tagged.data() + copyEnd, source.size() - sourceEnd) == 0);

    const Tiff t{tagged.data() + at + 10, copyEnd - at - 10, tagged[at + 10] == 'M'};
    FUZZ_CHECK(t.Has(0, 8) && (std::memcmp(t.bytes, "II", 2) == 0 || std::memcmp(t.bytes, "MM", 2) == 0) && t.U16(2) == 42);
    const std::uint32_t ifd0 = t.U32(4);
    FUZZ_CHECK(ifd0 % 2 == 0 && t.TableFits(ifd0));
    const std::uint32_t count = t.U16(ifd0);
    std::size_t pointers = 0;
    std::size_t pointerIndex = 0;
    std::uint32_t gps = 0;
    std::vector<std::size_t> others;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t entry = ifd0 + 2 + 12 * i;
        if (t.U16(entry) != 0x8825) {
            others.push_back(entry);
            continue;
        }
        ++pointers;
        pointerIndex = others.size();
        FUZZ_CHECK(t.U16(entry + 2) == 4 && t.U32(entry + 4) == 1);
        gps = t.U32(entry + 8);
    }
    FUZZ_CHECK(pointers == 1);
    // The pointer stands before the first higher tag, whatever order the others came in.
    for (std::size_t j = 0; j < pointerIndex; ++j)
        FUZZ_CHECK(t.U16(others[j]) < 0x8825);
    FUZZ_CHECK(pointerIndex == others.size() || t.U16(others[pointerIndex]) > 0x8825);
    CheckGps(t, gps);
    if (in.exif == 0)
        return;

    const Tiff s{source.data() + at + 10, sourceEnd - at - 10, t.big};
    FUZZ_CHECK(s.size <= t.size);
    const std::uint32_t oldIfd0 = s.U32(4);
    FUZZ_CHECK(s.TableFits(oldIfd0));
    const std::uint64_t oldEnd = oldIfd0 + 2 + 12 * std::uint64_t{s.U16(oldIfd0)} + 4;
    for (std::size_t i = 0; i < s.size; ++i)
        FUZZ_CHECK((i >= 4 && i < 8) || s.bytes[i] == t.bytes[i] || s.bytes[i] == 0 || (i >= oldIfd0 && i < oldEnd));
    // The old entries (but an old GPS pointer) in their order and bytes, and the same next IFD.
    std::size_t kept = 0;
    for (std::uint32_t i = 0; i < s.U16(oldIfd0); ++i) {
        const std::size_t entry = oldIfd0 + 2 + 12 * i;
        if (s.U16(entry) == 0x8825)
            continue;
        FUZZ_CHECK(kept < others.size() && std::memcmp(s.bytes + entry, t.bytes + others[kept], 12) == 0);
        ++kept;
    }
    FUZZ_CHECK(kept == others.size());
    FUZZ_CHECK(s.U32(oldEnd - 4) == t.U32(ifd0 + 2 + 12 * count));
    CheckValuesKept(s, t, oldIfd0, 0);
}

// With KORVALO_FUZZ_ACCEPTED set, every accepted copy is kept there for fuzz/check-accepted.
void KeepAccepted(const fuzz::Bytes& source, const fuzz::Bytes& tagged)
{
    const char* folder = std::getenv("KORVALO_FUZZ_ACCEPTED");
    if (folder == nullptr || folder[0] == '\0')
        return;
    const std::size_t hash = std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(source.data()), source.size()));
    char name[32];
    std::snprintf(name, sizeof name, "/%016zx", hash);
    fuzz::WriteBytes(std::string(folder) + name + ".jpg", tagged.data(), tagged.size());
    fuzz::WriteBytes(std::string(folder) + name + ".source", source.data(), source.size());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietLog();
    Files();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Paths& files = Files();
    const GpsFix fix = TheFix();
    FUZZ_CHECK(fuzz::WriteBytes(files.sourceUtf8, data, size));
    std::remove(files.destinationUtf8.c_str());

    const int result = GeotagWriter.Write(files.source.c_str(), files.destination.c_str(), fix);
    FUZZ_CHECK(result == 0 || result == 1);

    fuzz::Bytes source;
    FUZZ_CHECK(fuzz::ReadBytes(files.sourceUtf8, &source));
    FUZZ_CHECK(source.size() == size && (size == 0 || std::memcmp(source.data(), data, size) == 0));
    // A refused photo leaves nothing under the destination's name.
    if (result == 0) {
        fuzz::Bytes left;
        FUZZ_CHECK(!fuzz::ReadBytes(files.destinationUtf8, &left));
        return 0;
    }

    fuzz::Bytes tagged;
    FUZZ_CHECK(fuzz::ReadBytes(files.destinationUtf8, &tagged));
    CheckTagged(source, tagged);
    KeepAccepted(source, tagged);

    // A tagged copy already has its GPS IFD: tagging it again must be refused, leaving it untouched.
    FUZZ_CHECK(GeotagWriter.Write(files.destination.c_str(), files.again.c_str(), fix) == 0);
    fuzz::Bytes unchanged;
    FUZZ_CHECK(fuzz::ReadBytes(files.destinationUtf8, &unchanged) && unchanged == tagged);
    return 0;
}
