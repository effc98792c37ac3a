// SPDX-License-Identifier: GPL-3.0-or-later
// The template walk with its properties checked, shared by the template and resource-image targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/fuzz_support.h"
#include "platform/resource/dialog_template.h"

namespace fuzz {

inline bool Inside(const BYTE* p, std::size_t n, const BYTE* t, std::size_t size)
{
    return p >= t && static_cast<std::size_t>(p - t) <= size && size - static_cast<std::size_t>(p - t) >= n;
}

inline void CheckField(const TemplateField& f, const BYTE* t, std::size_t size)
{
    if (f.isOrdinal || f.text == nullptr) {
        FUZZ_CHECK(f.length == 0);
    } else {
        // The text and its terminator are inside the template.
        FUZZ_CHECK(f.length > 0 && Inside(f.text, 2 * f.length + 2, t, size));
        FUZZ_CHECK(f.text[2 * f.length] == 0 && f.text[2 * f.length + 1] == 0);
    }
    // Buffers of exactly cch units: the copy is cut and terminated inside them.
    for (std::size_t cch : {std::size_t{0}, std::size_t{1}, std::size_t{2}, f.length, f.length + 1, std::size_t{260}}) {
        const std::unique_ptr<WCHAR[]> buffer(new WCHAR[cch == 0 ? 1 : cch]);
        const bool whole = CopyTemplateText(f, buffer.get(), cch);
        FUZZ_CHECK(whole == (f.length == 0 || f.length < cch));
        if (cch > 0)
            FUZZ_CHECK(lstrlenW(buffer.get()) <= static_cast<int>(cch - 1));
    }
}

inline void WalkTemplate(const BYTE* t, std::size_t size)
{
    TemplateHeader header;
    if (!ReadTemplateHeader(t, size, &header))
        return;
    FUZZ_CHECK(header.itemsOffset <= size);
    CheckField(header.menu, t, size);
    CheckField(header.windowClass, t, size);
    CheckField(header.title, t, size);
    if (header.hasFont)
        CheckField(header.face, t, size);

    std::size_t offset = header.itemsOffset;
    for (WORD i = 0; i < header.cdit; ++i) {
        TemplateItem item;
        const std::size_t before = offset;
        if (!ReadTemplateItem(t, size, &offset, &item)) {
            FUZZ_CHECK(offset == before);
            return;
        }
        // An item is at least its 18 fixed bytes and the count word.
        FUZZ_CHECK(offset > before && offset <= size);
        CheckField(item.windowClass, t, size);
        CheckField(item.title, t, size);
        if (item.creationData != nullptr)
            FUZZ_CHECK(item.creationDataSize > 0 && Inside(item.creationData, item.creationDataSize, t, size) &&
                       item.creationData + item.creationDataSize <= t + offset);
        else
            FUZZ_CHECK(item.creationDataSize == 0);
    }
}

} // namespace fuzz
