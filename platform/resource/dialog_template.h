// SPDX-License-Identifier: GPL-3.0-or-later
// The walk over a standard dialog template's bytes: the header and then one item at a time,
// never reading past the template's size. The dialog builder and the relayout both read templates
// through it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/kernel.h"

// A menu, class, title or face field: an ordinal, an empty field or a string inside the template.
struct TemplateField {
    bool isOrdinal;
    WORD ordinal;
    // First byte of the UTF-16 text (it may be unaligned); null for an ordinal or an empty field.
    const BYTE* text;
    std::size_t length;  // in UTF-16 units, without the terminator
};

struct TemplateHeader {
    DWORD style;
    DWORD exStyle;
    WORD cdit;
    std::int16_t x, y, cx, cy;
    TemplateField menu;
    TemplateField windowClass;
    TemplateField title;
    bool hasFont;  // DS_SETFONT: the point size and the face follow the title
    WORD pointSize;
    TemplateField face;
    // Where the first item's search for its 4-byte boundary starts.
    std::size_t itemsOffset;
};

struct TemplateItem {
    DWORD style;
    DWORD exStyle;
    std::int16_t x, y, cx, cy;
    WORD id;
    TemplateField windowClass;
    TemplateField title;
    const BYTE* creationData;  // the bytes after the count word; null when there are none
    std::size_t creationDataSize;
};

// Reads the header of the template of size bytes; false when the template ends inside it.
bool ReadTemplateHeader(const BYTE* t, std::size_t size, TemplateHeader* header);

// Reads the item at *offset (aligned up to 4 from the template's start first) and moves *offset
// past it; false, with *offset unchanged, when the template ends inside the item.
bool ReadTemplateItem(const BYTE* t, std::size_t size, std::size_t* offset, TemplateItem* item);

// Copies a field's text into dst of cch units, cut to fit and terminated (empty for an ordinal or
// an empty field); true when the whole text fitted.
bool CopyTemplateText(const TemplateField& field, WCHAR* dst, std::size_t cch);
