// SPDX-License-Identifier: GPL-3.0-or-later
// The TIFF byte order of a photo and the 16- and 32-bit numbers read and written in it.
#pragma once

#include <cstddef>

#include "platform/kernel.h"

enum class ByteOrder : BYTE { Little, Big };

// Every value other than ByteOrder::Little reads as big-endian.
WORD ReadU16(const BYTE* bytes, ByteOrder order);
DWORD ReadU32(const BYTE* bytes, ByteOrder order);
void WriteU16(BYTE* destination, DWORD value, ByteOrder order);
void WriteU32(BYTE* destination, DWORD value, ByteOrder order);

// A value's bytes in the file's order, held by the caller; it reads as a pointer to them.
template <std::size_t Size>
struct FileBytes {
    BYTE bytes[Size];
    operator const BYTE*() const { return bytes; }
};
FileBytes<2> FileOrder16(DWORD value, ByteOrder order);
FileBytes<4> FileOrder32(DWORD value, ByteOrder order);

