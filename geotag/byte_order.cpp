// SPDX-License-Identifier: GPL-3.0-or-later
#include "geotag/byte_order.h"

// Builds and splits 16- and 32-bit numbers byte by byte with shifts, so neither the machine's own
// byte order nor the pointer's alignment matters. No length is passed: the caller must have 2 or 4
// bytes there.
WORD ReadU16(const BYTE* bytes, ByteOrder order)
{
    if (order == ByteOrder::Little)
        return static_cast<WORD>(bytes[0] | bytes[1] << 8);
    return static_cast<WORD>(bytes[0] << 8 | bytes[1]);
}

DWORD ReadU32(const BYTE* bytes, ByteOrder order)
{
    // Widened before shifting: a byte of 0x80 or more, promoted to int, would overflow it at <<
    // 24.
    if (order == ByteOrder::Little)
        return DWORD{bytes[0]} | DWORD{bytes[1]} << 8 | DWORD{bytes[2]} << 16 | DWORD{bytes[3]} << 24;
    return DWORD{bytes[0]} << 24 | DWORD{bytes[1]} << 16 | DWORD{bytes[2]} << 8 | DWORD{bytes[3]};
}

// Bits above the low 16 are dropped: 0x12345 is written as 0x2345.
void WriteU16(BYTE* destination, DWORD value, ByteOrder order)
{
    const BYTE low = static_cast<BYTE>(value);
    const BYTE high = static_cast<BYTE>(value >> 8);
    destination[0] = order == ByteOrder::Little ? low : high;
    destination[1] = order == ByteOrder::Little ? high : low;
}

void WriteU32(BYTE* destination, DWORD value, ByteOrder order)
{
    for (int i = 0; i < 4; ++i) {
        const BYTE b = static_cast<BYTE>(value >> (8 * i));
        // For 0x11223344, i = 0 takes 0x44, which goes first in little-endian and to index 3 in
        // big-endian.
        destination[order == ByteOrder::Little ? i : 3 - i] = b;
    }
}

FileBytes<2> FileOrder16(DWORD value, ByteOrder order)
{
    FileBytes<2> result;
    WriteU16(result.bytes, value, order);
    return result;
}

// Returned by value: a pointer taken from the result is good only while that object lives.
FileBytes<4> FileOrder32(DWORD value, ByteOrder order)
{
    FileBytes<4> result;
    WriteU32(result.bytes, value, order);
    return result;
}
