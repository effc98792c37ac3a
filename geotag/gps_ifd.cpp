#include "geotag/gps_ifd.h"

#include <cstdlib>
#include <cstring>

#include "geotag/ifd_entry.h"

namespace {

// A fix text copied so that a missing terminator or stale bytes behind it are never read.
struct FixText {
    char text[16];
    std::size_t length;

    explicit FixText(const char (&field)[15])
    {
        std::memcpy(text, field, sizeof field);
        text[sizeof field] = 0;
        length = std::strlen(text);
    }

    // A position the text does not reach contributes 0, not the code of what lies behind it.
    int Digit(std::size_t i) const { return i < length ? text[i] - 48 : 0; }
    double NumberFrom(std::size_t i) const { return i <= length ? std::atof(text + i) : 0.0; }
};

// Truncates toward zero into 32 bits; out-of-range and NaN values are clamped instead of being undefined.
DWORD Truncate(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= 4294967296.0)
        return 0xFFFFFFFFu;
    return static_cast<DWORD>(value);
}

void PutRationals(BYTE* at, const DWORD (&numbers)[6], ByteOrder order)
{
    for (int i = 0; i < 6; ++i)
        WriteU32(at + 4 * i, numbers[i], order);
}

void PutEntry(BYTE* block, int index, const IfdEntry& entry, ByteOrder order)
{
    std::memcpy(block + 2 + kIfdEntrySize * index, entry.Encode(order), kIfdEntrySize);
}

// BYTE and ASCII entries: the single-byte value stands first in the value field, in either order.
void PutByteEntry(BYTE* block, int index, WORD tag, WORD type, DWORD count, const BYTE (&value)[4], ByteOrder order)
{
    PutEntry(block, index, IfdEntry(tag, type, count, 0), order);
    std::memcpy(block + 2 + kIfdEntrySize * index + 8, value, 4);
}

} // namespace

const BYTE* GpsPointerHead(ByteOrder order)
{
    static BYTE head[8];
    std::memcpy(head, IfdEntry(kTagGpsInfoIfdPointer, kTypeLong, 1, 0).Encode(order), sizeof head);
    return head;
}

const BYTE* BuildGpsIfd(const GpsFix& fix, DWORD base, ByteOrder order)
{
    static BYTE block[GpsIfdSize()];
    const FixText latitude(fix.latitude);
    const FixText longitude(fix.longitude);
    const FixText altitude(fix.altitude);

    // Below sea level the text keeps its minus sign; Exif wants the magnitude and reference 1.
    const double metres = altitude.NumberFrom(0);
    const BYTE altitudeRef = metres < 0.0 ? 1 : fix.altitudeRef;

    WriteU16(block, 7, order);
    PutByteEntry(block, 0, 0x0000, kTypeByte, 4, {2, 2, 0, 0}, order);
    PutByteEntry(block, 1, 0x0001, kTypeAscii, 2, {static_cast<BYTE>(fix.latitudeRef), 0, 0, 0}, order);
    PutEntry(block, 2, IfdEntry(0x0002, kTypeRational, 3, base + 90), order);
    PutByteEntry(block, 3, 0x0003, kTypeAscii, 2, {static_cast<BYTE>(fix.longitudeRef), 0, 0, 0}, order);
    PutEntry(block, 4, IfdEntry(0x0004, kTypeRational, 3, base + 114), order);
    PutByteEntry(block, 5, 0x0005, kTypeByte, 1, {altitudeRef, 0, 0, 0}, order);
    PutEntry(block, 6, IfdEntry(0x0006, kTypeRational, 1, base + 138), order);
    WriteU32(block + 86, 0, order);

    const DWORD latitudeNumbers[6] = {
        static_cast<DWORD>(10 * latitude.Digit(0) + latitude.Digit(1)), 1,
        static_cast<DWORD>(10 * latitude.Digit(2) + latitude.Digit(3)), 1,
        Truncate(latitude.NumberFrom(4) * 6000.0), 100};
    PutRationals(block + 90, latitudeNumbers, order);

    const DWORD longitudeNumbers[6] = {
        static_cast<DWORD>(100 * longitude.Digit(0) + 10 * longitude.Digit(1) + longitude.Digit(2)), 1,
        static_cast<DWORD>(10 * longitude.Digit(3) + longitude.Digit(4)), 1,
        Truncate(longitude.NumberFrom(5) * 6000.0), 100};
    PutRationals(block + 114, longitudeNumbers, order);

    WriteU32(block + 138, Truncate((metres < 0.0 ? -metres : metres) * 100.0), order);
    WriteU32(block + 142, 100, order);
    return block;
}
