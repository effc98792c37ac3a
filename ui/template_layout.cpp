// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/template_layout.h"

#include "platform/resource.h"
#include "platform/resource_extensions.h"
#include "ui/resource_ids.h"

namespace {

// Walks the items of a dialog template and brings the matching controls of a live dialog into line
// with them, finding each control by its id. ApplyTemplateLayout gathers the moves in one deferred
// batch and hands each item it could place to RefreshControlFromTemplate, which goes by the class
// ordinal: buttons and statics get their text or image, lists their own selection again. A control
// that is missing or cannot be mapped is skipped and makes the result FALSE, while the items after
// it are still handled.
constexpr WORD kButtonClass = 0x80;
constexpr WORD kStaticClass = 0x82;
constexpr WORD kListBoxClass = 0x83;
constexpr WORD kComboBoxClass = 0x85;

// Only one control may carry the unnamed id; a second would be found as the first.
constexpr WORD kUnnamedId = IDC_STATIC;

void RefreshImage(HINSTANCE instance, HWND dialog, const TemplateItem& item)
{
    LPCWSTR name = MAKEINTRESOURCEW(item.title.ordinal);
    // The static types are values and not single flags, so the whole value is compared: SS_BITMAP
    // (0x0E) shares a bit with SS_ICON (0x03), but masks to 0x02 and is not taken for an icon.
    if ((item.style & SS_ICON) == SS_ICON) {
        auto old = reinterpret_cast<HICON>(SendDlgItemMessageW(dialog, item.id, STM_GETIMAGE, IMAGE_ICON, 0));
        HICON icon = LoadIconW(instance, name);
        // Nothing has been changed yet, so a failed load keeps the image shown.
        if (!icon)
            return;
        SendDlgItemMessageW(dialog, item.id, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
        if (old)
            DestroyIcon(old);
    } else if ((item.style & SS_BITMAP) == SS_BITMAP) {
        auto old = reinterpret_cast<HBITMAP>(SendDlgItemMessageW(dialog, item.id, STM_GETIMAGE, IMAGE_BITMAP, 0));
        HBITMAP bitmap = LoadBitmapW(instance, name);
        if (!bitmap)
            return;
        SendDlgItemMessageW(dialog, item.id, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
        if (old)
            DeleteObject(old);
    }
}

void Reselect(HWND dialog, int id, UINT getMessage, UINT setMessage)
{
    LRESULT selection = SendDlgItemMessageW(dialog, id, getMessage, 0, 0);
    // -1 means that nothing is selected, and there is nothing to set again.
    if (selection != -1)
        SendDlgItemMessageW(dialog, id, setMessage, static_cast<WPARAM>(selection), 0);
}
}  // namespace

void RefreshControlFromTemplate(HINSTANCE instance, HWND dialog, const TemplateItem& item)
{
    if (!item.windowClass.isOrdinal)
        return;
    switch (item.windowClass.ordinal) {
    case kButtonClass:
    case kStaticClass:
        if (item.title.isOrdinal) {
            RefreshImage(instance, dialog, item);
        } else {
            WCHAR text[MAX_PATH];
            CopyTemplateText(item.title, text, MAX_PATH);
            SetDlgItemTextW(dialog, item.id, text);
        }
        break;
    case kListBoxClass:
        Reselect(dialog, item.id, LB_GETCURSEL, LB_SETCURSEL);
        break;
    case kComboBoxClass:
        Reselect(dialog, item.id, CB_GETCURSEL, CB_SETCURSEL);
        break;
    }
}

BOOL ApplyTemplateLayout(HINSTANCE instance, HWND dialog, LPCWSTR templateName)
{
    const BYTE* bytes = nullptr;
    std::size_t size = 0;
    TemplateHeader header;
    if (!platform::GetResourceBytes(instance, templateName, RT_DIALOG, &bytes, &size) ||
        !ReadTemplateHeader(bytes, size, &header))
        return FALSE;
    HDWP batch = BeginDeferWindowPos(header.cdit);
    if (!batch)
        return FALSE;

    BOOL success = TRUE;
    int unnamed = 0;
    std::size_t offset = header.itemsOffset;
    for (WORD i = 0; i < header.cdit; ++i) {
        TemplateItem item;
        // A template cut inside an item has nothing more to read.
        if (!ReadTemplateItem(bytes, size, &offset, &item)) {
            success = FALSE;
            break;
        }
        HWND control = GetDlgItem(dialog, item.id);
        // MapDialogRect converts edges, not sizes, so the width is taken afterwards: x 10 and cx
        // 50 give edges 10 and 60, which become 20 and 120 at two pixels a unit, a width of 100.
        RECT place{item.x, item.y, item.x + item.cx, item.y + item.cy};
        if (!control || !MapDialogRect(dialog, &place)) {
            success = FALSE;
            continue;
        }
        // A failed deferral ends the batch, so later moves have none to join.
        if (batch)
            batch = DeferWindowPos(batch, control, nullptr, place.left, place.top, place.right - place.left,
                                   place.bottom - place.top, SWP_NOZORDER);
        if (!batch)
            success = FALSE;
        RefreshControlFromTemplate(instance, dialog, item);
        if (item.id == kUnnamedId)
            ++unnamed;
    }
    // The controls move here, together; until then the batch only collects their places.
    if (!batch || !EndDeferWindowPos(batch))
        success = FALSE;
    return unnamed >= 2 ? FALSE : success;
}
