// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/resource/dialog_template.h"

#include "platform/resource/le_bytes.h"

namespace {

constexpr DWORD kSetFont = 0x40;  // DS_SETFONT

// A cursor over the template that fails, instead of reading on, once a field would pass its end.
struct Reader {
    const BYTE* t;
    std::size_t size;
    std::size_t pos;
    // Once false it stays false: later reads return zeros and leave pos alone, so a caller can
    // read a run of fields and test ok once at the end.
    bool ok;

    // Testing pos against size first keeps the subtraction from wrapping, and no sum of pos and n
    // can overflow.
    bool Has(std::size_t n) const { return ok && pos <= size && size - pos >= n; }

    WORD ReadWord()
    {
        if (!Has(2)) {
            ok = false;
            return 0;
        }
        WORD w = LeWord(t + pos);
        pos += 2;
        return w;
    }

    DWORD ReadDword()
    {
        if (!Has(4)) {
            ok = false;
            return 0;
        }
        DWORD d = LeDword(t + pos);
        pos += 4;
        return d;
    }

    std::int16_t ReadShort() { return static_cast<std::int16_t>(ReadWord()); }

    // 0xFFFF and an ordinal, a single 0 for an empty field, or a zero-terminated string.
    TemplateField ReadField()
    {
        TemplateField f{};
        if (!Has(2)) {
            ok = false;
            return f;
        }
        // The first word is only peeked at, because for a string it is already the first
        // character. FF FF 80 00 gives ordinal 0x80 and moves pos by 4; "OK" gives length 2 and
        // moves it by 6.
        WORD w = LeWord(t + pos);
        if (w == 0xFFFF) {
            pos += 2;
            f.isOrdinal = true;
            f.ordinal = ReadWord();
            return f;
        }
        if (w == 0) {
            pos += 2;
            return f;
        }
        std::size_t start = pos;
        while (Has(2)) {
            if (LeWord(t + pos) == 0) {
                f.text = t + start;
                f.length = (pos - start) / 2;
                pos += 2;
                return f;
            }
            pos += 2;
        }
        ok = false;
        return TemplateField{};
    }

    void AlignTo4()
    {
        // At pos 50 the pad is 2, at 52 it is 0. Even a pad of 0 goes through Has, so a start
        // offset past the template's end fails here.
        std::size_t pad = (4 - pos % 4) % 4;
        if (!Has(pad)) {
            ok = false;
            return;
        }
        pos += pad;
    }
};

}  // namespace

bool ReadTemplateHeader(const BYTE* t, std::size_t size, TemplateHeader* header)
{
    Reader r{t, size, 0, t != nullptr};
    TemplateHeader h{};
    // The order of these reads is the layout itself, as each one moves the cursor. A null t starts
    // with ok false, so nothing is dereferenced.
    h.style = r.ReadDword();
    h.exStyle = r.ReadDword();
    h.cdit = r.ReadWord();
    h.x = r.ReadShort();
    h.y = r.ReadShort();
    h.cx = r.ReadShort();
    h.cy = r.ReadShort();
    h.menu = r.ReadField();
    h.windowClass = r.ReadField();
    h.title = r.ReadField();
    // The size and face are in the bytes only when the style bit is set; reading them regardless
    // would swallow the start of the first item.
    h.hasFont = (h.style & kSetFont) != 0;
    if (h.hasFont) {
        h.pointSize = r.ReadWord();
        h.face = r.ReadField();
    }
    h.itemsOffset = r.pos;
    if (!r.ok)
        return false;
    *header = h;
    return true;
}

bool ReadTemplateItem(const BYTE* t, std::size_t size, std::size_t* offset, TemplateItem* item)
{
    Reader r{t, size, *offset, t != nullptr};
    r.AlignTo4();
    TemplateItem it{};
    it.style = r.ReadDword();
    it.exStyle = r.ReadDword();
    it.x = r.ReadShort();
    it.y = r.ReadShort();
    it.cx = r.ReadShort();
    it.cy = r.ReadShort();
    it.id = r.ReadWord();
    it.windowClass = r.ReadField();
    it.title = r.ReadField();
    // Kept because the count is measured from here. A count of 6 means 4 bytes of creation data
    // and a next offset of countAt + 6; a count of 2 holds no data.
    std::size_t countAt = r.pos;
    WORD count = r.ReadWord();
    if (!r.ok)
        return false;
    // A non-zero count covers its own word too, so the item ends count bytes after that word's start.
    if (count != 0) {
        if (count > size - countAt)
            return false;
        if (count > 2) {
            it.creationData = t + countAt + 2;
            it.creationDataSize = count - 2u;
        }
        r.pos = countAt + count;
    }
    *item = it;
    *offset = r.pos;
    return true;
}

bool CopyTemplateText(const TemplateField& field, WCHAR* dst, std::size_t cch)
{
    if (cch == 0)
        return field.length == 0;
    // One unit is kept for the terminator: 5 units into a cch of 4 copy 3 and return false, while
    // 3 units fit whole. An ordinal has length 0, so its null text is not read.
    std::size_t n = field.length < cch ? field.length : cch - 1;
    for (std::size_t i = 0; i < n; ++i)
        dst[i] = static_cast<WCHAR>(LeWord(field.text + 2 * i));
    dst[n] = 0;
    return n == field.length;
}
