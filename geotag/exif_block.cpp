// SPDX-License-Identifier: GPL-3.0-or-later
#include "geotag/exif_block.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "geotag/gps_ifd.h"
#include "geotag/ifd_entry.h"
#include "report/log.h"

namespace {

constexpr DWORD kTiffHeaderSize = 8;
constexpr DWORD kIfd0OffsetField = 4;
// Cameras write a handful of IFDs; more is no photo's structure.
constexpr std::size_t kMostIfds = 64;
// What a maker note may carry in front of its IFD: a maker's name, a version, a byte order.
constexpr DWORD kLongestNoteHeader = 24;
constexpr DWORD kLargestNoteValue = 1 << 24;

struct Range {
    std::uint64_t start;
    std::uint64_t end;
};

// The source's TIFF data, read only.
struct Tiff {
    const BYTE* bytes;
    DWORD size;
    ByteOrder order;

    bool TableFits(DWORD at) const
    {
        return at >= kTiffHeaderSize && std::uint64_t{at} + 2 <= size &&
               std::uint64_t{at} + IfdTableSize(Count(at)) <= size;
    }
    WORD Count(DWORD at) const { return ReadU16(bytes + at, order); }
    IfdEntry Entry(DWORD table, WORD i) const
    {
        IfdEntry entry;
        entry.Decode(bytes + table + 2 + kIfdEntrySize * i, order);
        return entry;
    }
    const BYTE* ValueField(DWORD table, WORD i) const { return bytes + table + 2 + kIfdEntrySize * i + kIfdValueField; }
    DWORD Next(DWORD table) const { return ReadU32(bytes + table + IfdTableSize(Count(table)) - 4, order); }
};

// The bytes the standard IFDs and their values take, as far as a walk reaches; complete when every
// IFD named could be read.
struct Walk {
    const Tiff& tiff;
    std::vector<Range> ranges;
    bool complete = true;
    std::vector<DWORD> tables;
    Reason problem;

    void Ifd(DWORD table);
    void Value(const IfdEntry& entry, std::uint64_t start, std::uint64_t size);
    void MakerNote(DWORD start, DWORD length);
    void Strips(const IfdEntry& offsets, const IfdEntry& counts, DWORD table, WORD offsetsIndex, WORD countsIndex);
    void Chain(DWORD table)
    {
        for (std::size_t i = 0; table != 0 && i < kMostIfds && !problem.Failed(); ++i) {
            Ifd(table);
            if (!tiff.TableFits(table))
                return;
            table = tiff.Next(table);
        }
    }
};

void Walk::Value(const IfdEntry& entry, std::uint64_t start, std::uint64_t size)
{
    // The copy's new bytes follow the old ones: a value reaching past them would take them in; and
    // the header's IFD0 offset changes under a value that lies across it.
    if (start + size > tiff.size && !problem.Failed())
        problem = Reason::Detailed(refusal::kUnsupported, 0, u"tag 0x%04x points past the Exif block",
                                   unsigned{entry.GetTag()});
    if (start < kTiffHeaderSize && !problem.Failed())
        problem = Reason::Detailed(refusal::kUnsupported, 0, u"tag 0x%04x points into the TIFF header",
                                   unsigned{entry.GetTag()});
    ranges.push_back({start, start + size});
}

void Walk::Ifd(DWORD table)
{
    if (!tiff.TableFits(table)) {
        complete = false;
        return;
    }
    const WORD count = tiff.Count(table);
    const Range range{table, std::uint64_t{table} + IfdTableSize(count)};
    // An IFD named again (a loop) is not walked again, but it counts as named from elsewhere.
    const bool again = std::find(tables.begin(), tables.end(), table) != tables.end();
    ranges.push_back(range);
    if (again)
        return;
    tables.push_back(table);
    if (tables.size() > kMostIfds && !problem.Failed()) {
        problem = Reason::Detailed(refusal::kUnsupported, 0, u"more than %d IFDs", static_cast<int>(kMostIfds));
        return;
    }
    DWORD thumbnail = 0;
    DWORD thumbnailLength = 0;
    WORD stripOffsets = count;
    WORD stripCounts = count;
    for (WORD i = 0; i < count; ++i) {
        const IfdEntry entry = tiff.Entry(table, i);
        const WORD tag = entry.GetTag();
        const std::uint64_t size = std::uint64_t{TypeSize(entry.GetType())} * entry.GetCount();
        // A pointer is one LONG (or IFD) offset, and a lenient reader may follow one of a type it does
        // not know; the same tag of another form is a value like others.
        const bool pointer = ((entry.GetType() == kTypeLong || entry.GetType() == kTypeIfd) && entry.GetCount() == 1) ||
                             TypeSize(entry.GetType()) == 0;
        const bool names = tag == kTagExifIfdPointer || tag == kTagGpsInfoIfdPointer || tag == kTagInteropIfdPointer ||
                           tag == kTagSubIfds;
        if (names && pointer) {
            Ifd(entry.GetValue());
        } else if (size > 4) {
            Value(entry, entry.GetValue(), size);
            if (tag == kTagMakerNote && !problem.Failed())
                MakerNote(entry.GetValue(), static_cast<DWORD>(size));
            if (tag == kTagSubIfds && (entry.GetType() == kTypeLong || entry.GetType() == kTypeIfd) && !problem.Failed())
                for (DWORD k = 0; k < entry.GetCount(); ++k)
                    Ifd(ReadU32(tiff.bytes + entry.GetValue() + 4 * k, tiff.order));
        }
        if (tag == kTagJpegInterchangeFormat && size == 4)
            thumbnail = entry.GetValue();
        if (tag == kTagJpegInterchangeFormatLength && entry.GetType() == kTypeLong && entry.GetCount() == 1)
            thumbnailLength = entry.GetValue();
        stripOffsets = tag == kTagStripOffsets ? i : stripOffsets;
        stripCounts = tag == kTagStripByteCounts ? i : stripCounts;
    }
    if (thumbnail != 0 && thumbnailLength != 0)
        Value(IfdEntry(kTagJpegInterchangeFormat, kTypeLong, 1, thumbnail), thumbnail, thumbnailLength);
    if (stripOffsets < count && stripCounts < count && !problem.Failed())
        Strips(tiff.Entry(table, stripOffsets), tiff.Entry(table, stripCounts), table, stripOffsets, stripCounts);
}

// An uncompressed thumbnail's strips are values too: each one, where its offset and byte count say.
void Walk::Strips(const IfdEntry& offsets, const IfdEntry& counts, DWORD table, WORD offsetsIndex, WORD countsIndex)
{
    const auto numbers = [&](const IfdEntry& entry, WORD index, std::uint64_t* size) -> const BYTE* {
        *size = std::uint64_t{TypeSize(entry.GetType())} * entry.GetCount();
        if (*size <= 4)
            return tiff.ValueField(table, index);
        return entry.GetValue() + *size <= tiff.size ? tiff.bytes + entry.GetValue() : nullptr;
    };
    std::uint64_t offsetsSize = 0;
    std::uint64_t countsSize = 0;
    const BYTE* offset = numbers(offsets, offsetsIndex, &offsetsSize);
    const BYTE* length = numbers(counts, countsIndex, &countsSize);
    const bool numeric = (offsets.GetType() == kTypeShort || offsets.GetType() == kTypeLong) &&
                         (counts.GetType() == kTypeShort || counts.GetType() == kTypeLong);
    if (offset == nullptr || length == nullptr || !numeric || offsets.GetCount() != counts.GetCount())
        return;
    const auto read = [&](const BYTE* at, const IfdEntry& entry, DWORD i) {
        return entry.GetType() == kTypeShort ? DWORD{ReadU16(at + 2 * i, tiff.order)} : ReadU32(at + 4 * i, tiff.order);
    };
    for (DWORD i = 0; i < offsets.GetCount() && !problem.Failed(); ++i)
        Value(offsets, read(offset, offsets, i), read(length, counts, i));
}

bool Overlaps(const Range& a, const Range& b) { return a.start < b.end && b.start < a.end; }

// A maker note's IFD is the maker's, but where it points past the block (a preview some cameras put
// behind the Exif block) the grown block would move what it points at. The note is read as the IFD
// that stands at its start or behind a header of a few bytes, as makers write them; one with a TIFF
// header of its own counts from there, inside the note.
void Walk::MakerNote(DWORD start, DWORD length)
{
    for (DWORD k = 0; k <= kLongestNoteHeader && k + IfdTableSize(1) <= length; k += 2) {
        const BYTE* at = tiff.bytes + start + k;
        if ((at[0] == 'I' && at[1] == 'I' && at[2] == 0x2A && at[3] == 0) ||
            (at[0] == 'M' && at[1] == 'M' && at[2] == 0 && at[3] == 0x2A))
            return;
        // An IFD as makers write them: several entries in tag order, of known types, no value
        // larger than a preview.
        const DWORD count = tiff.Count(start + k);
        if (count < 2 || k + IfdTableSize(count) > length)
            continue;
        bool plausible = true;
        for (WORD i = 0; i < count && plausible; ++i) {
            const IfdEntry entry = tiff.Entry(start + k, i);
            plausible = TypeSize(entry.GetType()) != 0 && entry.GetCount() <= kLargestNoteValue &&
                        (i == 0 || tiff.Entry(start + k, i - 1).GetTag() < entry.GetTag());
        }
        if (!plausible)
            continue;
        for (WORD i = 0; i < count; ++i) {
            const IfdEntry entry = tiff.Entry(start + k, i);
            const std::uint64_t size = std::uint64_t{TypeSize(entry.GetType())} * entry.GetCount();
            if (size > 4 && entry.GetValue() + size > tiff.size && !problem.Failed())
                problem = Reason::Detailed(refusal::kUnsupported, 0, u"maker note tag 0x%04x points past the Exif block",
                                           unsigned{entry.GetTag()});
        }
        return;
    }
}

// A range that only the pointer being replaced names may take new bytes: nothing else the walk met
// lies in it.
bool FreeToReuse(const Walk& walk, Range range)
{
    int met = 0;
    for (const Range& other : walk.ranges)
        met += Overlaps(other, range) ? 1 : 0;
    return walk.complete && met == 1;
}

// Where the zero bytes end the TIFF data, behind everything the walk met: padding a camera put there
// to give the segment a fixed size.
DWORD PaddingStart(const Tiff& tiff, const Walk& walk)
{
    std::uint64_t used = kTiffHeaderSize;
    for (const Range& range : walk.ranges)
        used = std::max(used, range.end);
    DWORD start = tiff.size;
    while (start > used && tiff.bytes[start - 1] == 0)
        --start;
    return start;
}

// The GPS IFD behind IFD0's pointer holds a position when it has a latitude or a longitude.
Reason CheckOldGps(const Tiff& tiff, DWORD table)
{
    if (!tiff.TableFits(table))
        return Reason::Detailed(refusal::kUnsupported, 0, u"GPS IFD at %lu lies outside the Exif block", table);
    for (WORD i = 0; i < tiff.Count(table); ++i) {
        const WORD tag = tiff.Entry(table, i).GetTag();
        if (tag == kTagGpsLatitude || tag == kTagGpsLongitude)
            return Reason::Detailed(refusal::kHasGps, 0, u"GPS IFD at %lu holds a position", table);
    }
    Log(u"GPS IFD at %lu holds no position: replaced\n", table);
    return {};
}

// IFD0's fields as they stand (value fields copied, so every offset keeps its target), without the
// old GPS pointer and with the new one before the first higher tag.
std::vector<TiffField> NewIfd0Fields(const Tiff& tiff, DWORD ifd0, std::size_t* gpsIndex)
{
    std::vector<TiffField> fields;
    *gpsIndex = SIZE_MAX;
    for (WORD i = 0; i < tiff.Count(ifd0); ++i) {
        const IfdEntry entry = tiff.Entry(ifd0, i);
        if (entry.GetTag() == kTagGpsInfoIfdPointer)
            continue;
        if (entry.GetTag() > kTagGpsInfoIfdPointer && *gpsIndex == SIZE_MAX) {
            *gpsIndex = fields.size();
            fields.push_back({kTagGpsInfoIfdPointer, kTypeLong, 1, {}});
        }
        const BYTE* field = tiff.ValueField(ifd0, i);
        fields.push_back({entry.GetTag(), entry.GetType(), entry.GetCount(), {field, field + 4}});
    }
    if (*gpsIndex == SIZE_MAX) {
        *gpsIndex = fields.size();
        fields.push_back({kTagGpsInfoIfdPointer, kTypeLong, 1, {}});
    }
    return fields;
}

// Lays the new IFD0 and the GPS IFD out in space and writes them into out, a copy of the TIFF data.
void PutNewIfds(std::vector<TiffField> ifd0, std::size_t gpsIndex, DWORD next, const GpsFix& fix, ByteOrder order,
                TiffSpace& space, std::vector<BYTE>* out)
{
    const DWORD ifd0Table = space.Take(IfdTableSize(ifd0.size()));
    const std::vector<TiffField> gps = GpsFields(fix, order);
    const DWORD gpsTable = space.Take(IfdTableSize(gps.size()));
    PutIfd(gps, gpsTable, 0, order, space, *out);
    const FileBytes<4> pointer = FileOrder32(gpsTable, order);
    ifd0[gpsIndex].value.assign(pointer.bytes, pointer.bytes + 4);
    PutIfd(ifd0, ifd0Table, next, order, space, *out);
    WriteU32(out->data() + kIfd0OffsetField, ifd0Table, order);
}

} // namespace

Reason AddGpsIfd(const BYTE* bytes, std::size_t size, const GpsFix& fix, std::vector<BYTE>* out, std::size_t limit)
{
    if (size < kTiffHeaderSize || size > 0xFFFFFFFFu)
        return Reason::Detailed(refusal::kUnsupported, 0, u"TIFF header cut short: %lu bytes",
                                static_cast<DWORD>(std::min<std::size_t>(size, 0xFFFFFFFFu)));
    Tiff tiff{bytes, static_cast<DWORD>(size), ByteOrder::Little};
    if (bytes[0] == 'M' && bytes[1] == 'M')
        tiff.order = ByteOrder::Big;
    else if (bytes[0] != 'I' || bytes[1] != 'I')
        return Reason::Detailed(refusal::kUnsupported, 0, u"TIFF header names no byte order");
    Log(u"%s", tiff.order == ByteOrder::Big ? u"Tiff big endian\n" : u"Tiff little endian\n");
    if (ReadU16(bytes + 2, tiff.order) != 42)
        return Reason::Detailed(refusal::kUnsupported, 0, u"TIFF header lacks %d", 42);
    const DWORD ifd0 = ReadU32(bytes + kIfd0OffsetField, tiff.order);
    if (!tiff.TableFits(ifd0))
        return Reason::Detailed(refusal::kUnsupported, 0, u"IFD0 at %lu lies outside the Exif block", ifd0);
    Log(u"number of 0th IFD fields = %d\n", int{tiff.Count(ifd0)});

    std::size_t gpsIndex = 0;
    const std::vector<TiffField> fields = NewIfd0Fields(tiff, ifd0, &gpsIndex);
    // Every GPS pointer IFD0 holds goes; each must name a GPS IFD without a position.
    int gpsPointers = 0;
    DWORD oldGps = 0;
    for (WORD i = 0; i < tiff.Count(ifd0); ++i) {
        const IfdEntry entry = tiff.Entry(ifd0, i);
        if (entry.GetTag() != kTagGpsInfoIfdPointer)
            continue;
        oldGps = entry.GetValue();
        Log(u"GPS IFD found at %lu\n", oldGps);
        if (Reason checked = CheckOldGps(tiff, oldGps); checked.Failed())
            return checked;
        ++gpsPointers;
    }
    const bool replacing = gpsPointers == 1;

    Walk walk{tiff, {}, true, {}, {}};
    walk.Chain(ifd0);
    if (walk.problem.Failed())
        return walk.problem;

    // First everything behind the old data; when that does not fit, the padding at the end, the old
    // IFD0's table and an empty GPS IFD's table, which nothing else points into, take new bytes too.
    for (const bool reuse : {false, true}) {
        if (reuse && !walk.complete)
            break;
        TiffSpace space(reuse ? PaddingStart(tiff, walk) : tiff.size);
        if (reuse) {
            const Range oldIfd0{ifd0, std::uint64_t{ifd0} + IfdTableSize(tiff.Count(ifd0))};
            if (FreeToReuse(walk, oldIfd0))
                space.Free(ifd0, static_cast<DWORD>(oldIfd0.end));
            const Range oldGpsTable{oldGps, std::uint64_t{oldGps} + IfdTableSize(replacing ? tiff.Count(oldGps) : 0)};
            if (replacing && FreeToReuse(walk, oldGpsTable))
                space.Free(oldGps, static_cast<DWORD>(oldGpsTable.end));
        }
        out->assign(bytes, bytes + size);
        PutNewIfds(fields, gpsIndex, tiff.Next(ifd0), fix, tiff.order, space, out);
        if (out->size() <= limit) {
            Log(u"Exif block grows by %lu bytes\n", static_cast<DWORD>(out->size() - size));
            return {};
        }
        Log(u"%hs layout needs %lu bytes, %lu fit\n", reuse ? "reusing" : "appending",
            static_cast<DWORD>(out->size()), static_cast<DWORD>(limit));
    }
    const DWORD needed = static_cast<DWORD>(out->size());
    out->clear();
    return Reason::Detailed(refusal::kBlockFull, 0, u"the GPS IFD needs %lu bytes of TIFF data, the segment holds %lu",
                            needed, static_cast<DWORD>(limit));
}

std::vector<BYTE> NewTiff(const GpsFix& fix, const Density& density)
{
    constexpr ByteOrder order = ByteOrder::Big;
    std::vector<BYTE> tiff(kTiffHeaderSize);
    tiff[0] = 'M';
    tiff[1] = 'M';
    WriteU16(tiff.data() + 2, 42, order);
    const auto rational = [](DWORD numerator) {
        std::vector<BYTE> value(8);
        WriteU32(value.data(), numerator, order);
        WriteU32(value.data() + 4, 1, order);
        return value;
    };
    const FileBytes<2> unit = FileOrder16(density.unit, order);
    const std::vector<TiffField> ifd0 = {
        {kTagXResolution, kTypeRational, 1, rational(density.x)},
        {kTagYResolution, kTypeRational, 1, rational(density.y)},
        {kTagResolutionUnit, kTypeShort, 1, {unit.bytes, unit.bytes + 2}},
        // 1: chroma samples centred, what baseline JPEG decoders assume.
        {kTagYCbCrPositioning, kTypeShort, 1, {0, 1}},
        {kTagGpsInfoIfdPointer, kTypeLong, 1, {}},
    };
    TiffSpace space(kTiffHeaderSize);
    PutNewIfds(ifd0, ifd0.size() - 1, 0, fix, order, space, &tiff);
    return tiff;
}
