// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/resource/res_image.h"

#include <cstring>

#include "platform/resource.h"
#include "platform/resource/le_bytes.h"

namespace {

// DataSize 0, HeaderSize 32, type and name ordinal 0, everything else zero.
constexpr BYTE kLeadingEntry[32] = {0, 0, 0, 0, 32, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0};

// Size of DataVersion, MemoryFlags, LanguageId, Version and Characteristics.
constexpr std::size_t kHeaderTail = 16;

// Reads a type or name field that must end by `end`; moves *pos past it.
bool ReadName(const BYTE* image, std::size_t end, std::size_t* pos, ResName* name)
{
    // Works on a copy of the position, so *pos moves only on success. The test p > end also
    // catches a header size too small to reach its own name fields.
    std::size_t p = *pos;
    if (p > end || end - p < 2)
        return false;
    if (LeWord(image + p) == 0xFFFF) {
        if (end - p < 4)
            return false;
        *name = ResName{true, LeWord(image + p + 2), nullptr, 0};
        *pos = p + 4;
        return true;
    }
    // q moves by 2 only when 2 bytes remain, so end - q cannot wrap. "AB" gives length 2 and moves
    // *pos by 6, past the terminator.
    for (std::size_t q = p; end - q >= 2; q += 2) {
        if (LeWord(image + q) == 0) {
            *name = ResName{false, 0, image + p, (q - p) / 2};
            *pos = q + 2;
            return true;
        }
    }
    return false;
}

// The next 4-byte boundary of the image, or limit when that lies past it: the padding after the
// last entry may be missing, and a header's fixed fields must not start past the header's end.
std::size_t NextBoundary(std::size_t pos, std::size_t limit)
{
    // Needs pos <= limit. From 69 with limit 100 the result is 72; from 69 with limit 70 it is 70.
    std::size_t pad = (4 - pos % 4) % 4;
    return pad > limit - pos ? limit : pos + pad;
}

// The entries point into image instead of copying from it, so the bytes must outlive the table.
bool ParseEntries(const BYTE* image, std::size_t size, std::vector<ResEntry>& entries)
{
    if (!image || size < sizeof kLeadingEntry)
        return false;
    if (std::memcmp(image, kLeadingEntry, sizeof kLeadingEntry) != 0)
        return false;
    std::size_t pos = sizeof kLeadingEntry;
    while (pos < size) {
        if (size - pos < 8)
            return false;
        DWORD dataSize = LeDword(image + pos);
        DWORD headerSize = LeDword(image + pos + 4);
        // Each size is compared with the bytes left before it is added, so headerEnd and the
        // data's end stay within size and the sums cannot overflow.
        if (headerSize > size - pos)
            return false;
        std::size_t headerEnd = pos + headerSize;
        std::size_t field = pos + 8;
        ResEntry e{};
        if (!ReadName(image, headerEnd, &field, &e.type) || !ReadName(image, headerEnd, &field, &e.name))
            return false;
        field = NextBoundary(field, headerEnd);
        if (headerEnd - field < kHeaderTail)
            return false;
        // The language follows the 4-byte DataVersion and the 2-byte MemoryFlags.
        e.language = LeWord(image + field + 6);
        if (dataSize > size - headerEnd)
            return false;
        e.data = image + headerEnd;
        e.size = dataSize;
        entries.push_back(e);
        // A valid header is longer than 8 bytes, so pos grows each round and the loop ends even
        // when dataSize is 0.
        pos = NextBoundary(headerEnd + dataSize, size);
    }
    return true;
}

WCHAR AsciiUpper(WCHAR c)
{
    return c >= u'a' && c <= u'z' ? static_cast<WCHAR>(c - u'a' + u'A') : c;
}

bool NameMatches(const ResName& n, LPCWSTR wanted)
{
    // A null pointer counts as ordinal 0 here, so it is not dereferenced as a string.
    if (IS_INTRESOURCE(wanted))
        return n.isOrdinal && n.ordinal == static_cast<WORD>(reinterpret_cast<std::uintptr_t>(wanted));
    if (n.isOrdinal)
        return false;
    for (std::size_t i = 0; i < n.length; ++i) {
        WCHAR stored = static_cast<WCHAR>(LeWord(n.text + 2 * i));
        // The test for 0 stops at the end of a shorter wanted string before anything past its
        // terminator is read.
        if (wanted[i] == 0 || AsciiUpper(stored) != AsciiUpper(wanted[i]))
            return false;
    }
    // The wanted string must end here too, or a stored "AB" would match "ABC".
    return wanted[n.length] == 0;
}

}  // namespace

bool ParseResImage(const BYTE* image, std::size_t size, std::vector<ResEntry>& entries)
{
    entries.clear();
    if (ParseEntries(image, size, entries))
        return true;
    // Parsing may have added entries before it met the bad one; they are dropped so that no
    // partial table is used.
    entries.clear();
    return false;
}

const ResEntry* FindResEntry(const std::vector<ResEntry>& entries, LPCWSTR name, LPCWSTR type, WORD language,
                             DWORD* error)
{
    bool typeSeen = false;
    const ResEntry* found = nullptr;
    for (const ResEntry& e : entries) {
        if (!NameMatches(e.type, type))
            continue;
        typeSeen = true;
        if (!NameMatches(e.name, name))
            continue;
        // An exact language wins wherever it stands in the table; until then the first match is
        // only remembered. With 0x0409 before 0x0404 and 0x0404 asked for, the second is returned.
        if (e.language == language)
            return &e;
        if (!found)
            found = &e;
    }
    if (!found)
        *error = typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
    return found;
}
