// The geotag writer on arbitrary source bytes. On every input: the source's bytes never change;
// when the writer reports success, the copy is exactly 158 bytes longer, its IFD0 points at a GPS
// IFD inside the grown APP1 segment that decodes back to the fix, everything behind the segment is
// the source's, every entry of IFD0, the Exif IFD and IFD1 keeps its value or the data its offset
// points at (the thumbnail too), and the copy given to the writer again is refused as tagged.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz/fuzz_support.h"
#include "geotag/exif_gps_writer.h"

namespace {

constexpr std::size_t kGrowth = 158;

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

// A reader of the destination of its own, independent of the writer's byte-order code.
struct Tiff {
    const fuzz::Bytes& bytes;
    bool big;

    bool Has(std::size_t at, std::size_t n) const { return at <= bytes.size() && bytes.size() - at >= n; }
    std::uint32_t U16(std::size_t at) const
    {
        return big ? (bytes[at] << 8 | bytes[at + 1]) : (bytes[at] | bytes[at + 1] << 8);
    }
    std::uint32_t U32(std::size_t at) const
    {
        return big ? (U16(at) << 16 | U16(at + 2)) : (U16(at) | U16(at + 2) << 16);
    }
};

// One entry of the GPS IFD as it must read back for the fix.
struct GpsEntry {
    std::uint32_t type, count;
    std::uint32_t rationals[6]; // numerator, denominator pairs; unused for the byte entries
    std::uint8_t value0;        // first value byte of a BYTE or ASCII entry
};
constexpr GpsEntry kExpected[7] = {
    {1, 4, {}, 2},
    {2, 2, {}, 'N'},
    {5, 3, {48, 1, 7, 1, 228, 100}, 0},
    {2, 2, {}, 'E'},
    {5, 3, {11, 1, 31, 1, 0, 100}, 0},
    {1, 1, {}, 0},
    {5, 1, {54540, 100}, 0},
};

void CheckTagged(const fuzz::Bytes& source, const fuzz::Bytes& tagged)
{
    FUZZ_CHECK(tagged.size() == source.size() + kGrowth);
    FUZZ_CHECK(source.size() >= 20 && tagged[0] == 0xFF && tagged[1] == 0xD8 && tagged[2] == 0xFF && tagged[3] == 0xE1);
    const std::size_t length = std::size_t{source[4]} << 8 | source[5];
    FUZZ_CHECK((std::size_t{tagged[4]} << 8 | tagged[5]) == length + kGrowth);
    FUZZ_CHECK(std::memcmp(tagged.data() + 6, "Exif\0\0", 6) == 0);
    FUZZ_CHECK(std::memcmp(tagged.data() + 12, "II", 2) == 0 || std::memcmp(tagged.data() + 12, "MM", 2) == 0);
    const Tiff t{tagged, tagged[12] == 'M'};
    const std::size_t segmentEnd = 4 + length + kGrowth;
    FUZZ_CHECK(segmentEnd <= tagged.size());

    // Behind the APP1 segment the copy is the source, byte for byte.
    FUZZ_CHECK(4 + length <= source.size());
    FUZZ_CHECK(std::memcmp(tagged.data() + segmentEnd, source.data() + 4 + length, source.size() - 4 - length) == 0);

    // IFD0 at TIFF offset 8 holds exactly one GPS Info IFD Pointer.
    const std::size_t ifd0 = 12 + 8;
    FUZZ_CHECK(t.Has(ifd0, 2));
    const std::uint32_t count = t.U16(ifd0);
    FUZZ_CHECK(count >= 1 && t.Has(ifd0 + 2, 12 * count + 4));
    std::size_t pointers = 0;
    std::uint32_t gps = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t at = ifd0 + 2 + 12 * i;
        if (t.U16(at) != 0x8825)
            continue;
        ++pointers;
        FUZZ_CHECK(t.U16(at + 2) == 4 && t.U32(at + 4) == 1);
        gps = t.U32(at + 8);
    }
    FUZZ_CHECK(pointers == 1);

    // The GPS IFD lies inside the grown segment, where a reader of the Exif block finds it.
    const std::size_t block = 12 + std::size_t{gps};
    FUZZ_CHECK(block + 146 <= segmentEnd);
    FUZZ_CHECK(t.U16(block) == 7);
    for (std::uint32_t tag = 0; tag < 7; ++tag) {
        const std::size_t at = block + 2 + 12 * tag;
        const GpsEntry& want = kExpected[tag];
        FUZZ_CHECK(t.U16(at) == tag && t.U16(at + 2) == want.type && t.U32(at + 4) == want.count);
        if (want.type != 5) {
            FUZZ_CHECK(tagged[at + 8] == want.value0);
            continue;
        }
        const std::size_t values = 12 + std::size_t{t.U32(at + 8)};
        FUZZ_CHECK(values >= block && values + 8 * want.count <= block + 146);
        for (std::uint32_t k = 0; k < 2 * want.count; ++k)
            FUZZ_CHECK(t.U32(values + 4 * k) == want.rationals[k]);
    }
    FUZZ_CHECK(t.U32(block + 2 + 12 * 7) == 0);
}

// Bytes per component as the TIFF rules here count them: SBYTE and SSHORT never make an offset.
std::uint64_t TypeSize(std::uint32_t type)
{
    static const std::uint8_t kSizes[11] = {0, 1, 1, 2, 4, 8, 0, 1, 0, 4, 8};
    return type < sizeof kSizes ? kSizes[type] : 0;
}

// Where the source's bytes went: behind IFD0's table by the new entry, from the insertion point on
// by the GPS IFD block too. Only ranges that no rewritten table touches and that do not straddle
// the insertion point are "plain" data, which must arrive unchanged where the copy's offsets say.
struct Moves {
    const fuzz::Bytes& source;
    const fuzz::Bytes& tagged;
    Tiff s, t;
    std::size_t tableEnd, insertion, segmentEnd;
    std::size_t tables[8][2];
    int tableCount;

    std::size_t Where(std::size_t p) const { return p < insertion ? p + 12 : p + kGrowth; }

    bool Plain(std::uint64_t p, std::uint64_t n) const
    {
        if (p < tableEnd || p + n > segmentEnd || (p < insertion && p + n > insertion))
            return false;
        for (int i = 0; i < tableCount; ++i)
            if (p < tables[i][1] && p + n > tables[i][0])
                return false;
        return true;
    }

    void AddTable(std::size_t at)
    {
        FUZZ_CHECK(at + 2 <= segmentEnd);
        tables[tableCount][0] = at;
        tables[tableCount][1] = at + 2 + 12 * std::size_t{s.U16(at)} + 4;
        ++tableCount;
    }

    // Every entry of the IFD at source position from against the copy's at to (which has added
    // entries more): same tag, type and count, the same value when it stands in the entry, and the
    // same data where an offset points.
    void CheckIfd(std::size_t from, std::size_t to, std::uint32_t added, bool ifd1) const
    {
        // An IFD the writer rewrote lies inside the source's APP1 segment.
        FUZZ_CHECK(from + 2 <= segmentEnd);
        const std::uint32_t count = s.U16(from);
        FUZZ_CHECK(from + 2 + 12 * std::size_t{count} + 4 <= segmentEnd);
        FUZZ_CHECK(t.Has(to, 2 + 12 * std::size_t{count + added} + 4) && t.U16(to) == count + added);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t a = from + 2 + 12 * i;
            const std::size_t b = to + 2 + 12 * i;
            FUZZ_CHECK(std::memcmp(source.data() + a, tagged.data() + b, 8) == 0);
            const std::uint32_t tag = s.U16(a);
            const std::uint64_t size = TypeSize(s.U16(a + 2)) * s.U32(a + 4);
            const std::uint64_t p = std::uint64_t{s.U32(a + 8)} + 12;
            // The IFD pointers are offsets by their tag, whatever their size says.
            if (tag == 0x8769 || tag == 0x8825 || tag == 0xA005) {
                if (p >= tableEnd && p < segmentEnd)
                    FUZZ_CHECK(t.U32(b + 8) == static_cast<std::uint32_t>(Where(p) - 12));
            } else if (size > 4 && (tag == 0x014A || (ifd1 && (tag == 0x0201 || tag == 0x0111)))) {
                // Arrays of offsets: the array moves, and what it holds moves too.
                if (Plain(p, size))
                    FUZZ_CHECK(t.U32(b + 8) + std::size_t{12} == Where(p));
            } else if (size > 4) {
                if (Plain(p, size))
                    FUZZ_CHECK(t.U32(b + 8) + std::size_t{12} == Where(p) &&
                               std::memcmp(source.data() + p, tagged.data() + Where(p), size) == 0);
            } else if (!(ifd1 && (tag == 0x0201 || tag == 0x0111))) {
                FUZZ_CHECK(std::memcmp(source.data() + a + 8, tagged.data() + b + 8, 4) == 0);
            }
        }
    }

    // The thumbnail a LONG JPEGInterchangeFormat points at arrives whole where the copy points.
    void CheckThumbnail(std::size_t from, std::size_t to) const
    {
        const std::uint32_t count = s.U16(from);
        std::uint64_t position = 0, length = 0;
        std::size_t entry = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t a = from + 2 + 12 * i;
            if (s.U32(a + 4) != 1)
                continue;
            if (s.U16(a) == 0x0201 && s.U16(a + 2) == 4)
                position = std::uint64_t{s.U32(a + 8)} + 12, entry = i;
            if (s.U16(a) == 0x0202 && (s.U16(a + 2) == 4 || s.U16(a + 2) == 3))
                length = s.U16(a + 2) == 4 ? s.U32(a + 8) : s.U16(a + 8);
        }
        if (position == 0 || length == 0 || !Plain(position, length))
            return;
        FUZZ_CHECK(t.U32(to + 2 + 12 * entry + 8) + std::size_t{12} == Where(position));
        FUZZ_CHECK(std::memcmp(source.data() + position, tagged.data() + Where(position), length) == 0);
    }
};

// The source range of the Exif IFD's maker note (the last UNDEFINED 0x927C entry with its value
// outside the entry) inside the segment, as {0, 0} when there is none. The writer rewrites some maker
// notes as IFDs of their own; its bytes are not compared as plain data.
std::pair<std::size_t, std::size_t> MakerNote(const Moves& m, std::size_t exif)
{
    const Tiff& s = m.s;
    const std::size_t exifCount = s.U16(exif);
    std::uint64_t start = 0, length = 0;
    for (std::size_t i = 0; i < exifCount; ++i) {
        const std::size_t a = exif + 2 + 12 * i;
        if (s.U16(a) == 0x927C && s.U16(a + 2) == 7 && s.U32(a + 4) > 4)
            start = std::uint64_t{s.U32(a + 8)} + 12, length = s.U32(a + 4);
    }
    if (start == 0 || start + length > m.segmentEnd)
        return {0, 0};
    return {start, start + length};
}

// The source position of the last Interoperability IFD the IFD at from points at, or 0.
std::size_t InteropTable(const Moves& m, std::size_t from)
{
    std::size_t interop = 0;
    for (std::size_t i = 0; i < m.s.U16(from); ++i)
        if (m.s.U16(from + 2 + 12 * i) == 0xA005)
            interop = std::size_t{m.s.U32(from + 2 + 12 * i + 8)} + 12;
    return interop;
}

void CheckEverythingMoved(const fuzz::Bytes& source, const fuzz::Bytes& tagged)
{
    const bool big = source[12] == 'M';
    Moves m{source, tagged, Tiff{source, big}, Tiff{tagged, big}, 0, 0, 0, {}, 0};
    const std::size_t ifd0 = 20;
    const std::size_t count = m.s.U16(ifd0);
    m.tableEnd = ifd0 + 2 + 12 * count + 4;
    const std::uint32_t next = m.s.U32(ifd0 + 2 + 12 * count);
    m.segmentEnd = 4 + (std::size_t{source[4]} << 8 | source[5]);
    m.insertion = next != 0 ? std::size_t{next} + 12 : m.segmentEnd;
    FUZZ_CHECK(m.t.U32(ifd0 + 2 + 12 * (count + 1)) == (next != 0 ? next + kGrowth : 0));

    // The writer follows the last Exif IFD Pointer of IFD0.
    std::size_t exif = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (m.s.U16(ifd0 + 2 + 12 * i) == 0x8769)
            exif = std::size_t{m.s.U32(ifd0 + 2 + 12 * i + 8)} + 12;
    m.AddTable(ifd0);
    if (exif != 0)
        m.AddTable(exif);
    if (next != 0)
        m.AddTable(m.insertion);
    const std::size_t interop = exif != 0 ? InteropTable(m, exif) : 0;
    if (interop != 0)
        m.AddTable(interop);
    const auto note = exif != 0 ? MakerNote(m, exif) : std::pair<std::size_t, std::size_t>{0, 0};
    if (note.first != 0) {
        m.tables[m.tableCount][0] = note.first;
        m.tables[m.tableCount][1] = note.second;
        ++m.tableCount;
    }

    m.CheckIfd(ifd0, ifd0, 1, true);
    if (exif != 0)
        m.CheckIfd(exif, m.Where(exif), 0, false);
    if (interop != 0)
        m.CheckIfd(interop, m.Where(interop), 0, false);
    if (next != 0) {
        m.CheckIfd(m.insertion, m.Where(m.insertion), 0, true);
        m.CheckThumbnail(m.insertion, m.Where(m.insertion));
    }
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
    CheckEverythingMoved(source, tagged);
    KeepAccepted(source, tagged);

    // A tagged copy already has its GPS IFD: tagging it again must be refused, leaving it untouched.
    FUZZ_CHECK(GeotagWriter.Write(files.destination.c_str(), files.again.c_str(), fix) == 0);
    fuzz::Bytes unchanged;
    FUZZ_CHECK(fuzz::ReadBytes(files.destinationUtf8, &unchanged) && unchanged == tagged);
    return 0;
}
