// SPDX-License-Identifier: GPL-3.0-or-later
#include "geotag/photo_name.h"

#include <iterator>

namespace {

// Classifies a file name by its ending alone, trying JPG first and then this table, whose endings
// include the dot.
const LPCWSTR kRawExtensions[] = {
    u".CR2", u".CR3", u".CRW", u".NEF", u".NRW", u".ARW", u".SR2", u".SRF", u".RAF", u".ORF", u".RW2", u".RWL",
    u".PEF", u".DNG", u".SRW", u".3FR", u".IIQ", u".X3F", u".ERF", u".MRW", u".KDC", u".DCR", u".MOS",
    u".HEIC", u".HIF", u".HEIF",
};

bool EndsWith(LPCWSTR name, int length, LPCWSTR ending)
{
    // The length check keeps the start of the comparison inside the name: for "a.jpg" and "JPG" it
    // begins at 5 - 3 = 2.
    const int endingLength = lstrlenW(ending);
    return length >= endingLength && _wcsicmp(name + length - endingLength, ending) == 0;
}

} // namespace

PhotoKind PhotoKindOf(LPCWSTR name)
{
    const int length = lstrlenW(name);
    if (EndsWith(name, length, u"JPG"))
        return PhotoKind::Jpeg;
    for (const LPCWSTR extension : kRawExtensions) {
        if (EndsWith(name, length, extension))
            return PhotoKind::Raw;
    }
    return PhotoKind::None;
}
