// SPDX-License-Identifier: GPL-3.0-or-later
// The resource image reader on arbitrary bytes: every entry it lists, with its names and data, lies
// inside the image; a refused image lists nothing; lookups find only listed entries; and every
// dialog template in an accepted image goes through the template walk.
#include <cstdint>
#include <vector>

#include "fuzz/dialog_walk.h"
#include "fuzz/fuzz_support.h"
#include "platform/resource.h"
#include "platform/resource/res_image.h"

namespace {

void CheckName(const ResName& n, const BYTE* image, std::size_t size)
{
    if (n.isOrdinal)
        FUZZ_CHECK(n.text == nullptr && n.length == 0);
    else
        FUZZ_CHECK(fuzz::Inside(n.text, 2 * n.length, image, size));
}

void CheckLookup(const std::vector<ResEntry>& entries, LPCWSTR name, LPCWSTR type)
{
    DWORD error = ERROR_SUCCESS;
    const ResEntry* found = FindResEntry(entries, name, type, 0x0409, &error);
    if (found == nullptr)
        FUZZ_CHECK(error == ERROR_RESOURCE_TYPE_NOT_FOUND || error == ERROR_RESOURCE_NAME_NOT_FOUND);
    else
        FUZZ_CHECK(found >= entries.data() && found < entries.data() + entries.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<ResEntry> entries;
    if (!ParseResImage(data, size, entries)) {
        FUZZ_CHECK(entries.empty());
        return 0;
    }
    for (const ResEntry& e : entries) {
        CheckName(e.type, data, size);
        CheckName(e.name, data, size);
        FUZZ_CHECK(fuzz::Inside(e.data, e.size, data, size));
    }
    CheckLookup(entries, MAKEINTRESOURCEW(102), RT_DIALOG);
    CheckLookup(entries, MAKEINTRESOURCEW(1), RT_STRING);
    CheckLookup(entries, u"HI_RES_AWARE", u"CEUX");
    for (const ResEntry& e : entries)
        if (e.type.isOrdinal && e.type.ordinal == 5)
            fuzz::WalkTemplate(e.data, e.size);
    return 0;
}
