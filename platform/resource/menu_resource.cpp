// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/resource/menu_resource.h"

#include "platform/resource/le_bytes.h"

namespace {

constexpr WORD MenuPopup = 0x0010;
constexpr WORD MenuEnd = 0x0080;
constexpr WORD MenuSeparator = 0x0800;

// One level of a standard menu resource: flags, a command unless it is a pop-up, and the text; a
// pop-up's items follow it. False when the resource ends inside an item.
bool ReadMenuItems(const BYTE* p, std::size_t size, std::size_t* at, std::vector<MenuItem>* out, int depth)
{
    if (depth > 8)
        return false;
    for (;;) {
        if (*at + 2 > size)
            return false;
        const WORD flags = LeWord(p + *at);
        *at += 2;
        MenuItem entry;
        entry.popup = (flags & MenuPopup) != 0;
        if (!entry.popup) {
            if (*at + 2 > size)
                return false;
            entry.command = LeWord(p + *at);
            *at += 2;
        }
        for (;;) {
            if (*at + 2 > size)
                return false;
            const WORD unit = LeWord(p + *at);
            *at += 2;
            if (unit == 0)
                break;
            entry.text.push_back(static_cast<char16_t>(unit));
        }
        entry.separator = (flags & MenuSeparator) != 0 || (!entry.popup && entry.command == 0 && entry.text.empty());
        if (entry.popup && !ReadMenuItems(p, size, at, &entry.items, depth + 1))
            return false;
        out->push_back(std::move(entry));
        if ((flags & MenuEnd) != 0)
            return true;
    }
}

}  // namespace

bool ReadMenuResource(const BYTE* bytes, std::size_t size, std::vector<MenuItem>* items)
{
    if (bytes == nullptr || size < 4 || LeWord(bytes) != 0)
        return false;
    std::size_t at = 4 + LeWord(bytes + 2);
    if (at >= size)
        return true;  // a menu without items
    return ReadMenuItems(bytes, size, &at, items, 0);
}
