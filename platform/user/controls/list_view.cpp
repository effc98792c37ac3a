// SPDX-License-Identifier: GPL-3.0-or-later
// The list view in report view: columns, rows of one text per column with a small icon, a single
// selection; activation (double click, Enter) goes to the parent as WM_NOTIFY, a context menu as
// WM_CONTEXTMENU, and each cell painted asks the parent for its text colour with NM_CUSTOMDRAW.
#include "platform/user/controls/controls.h"
#include "platform/user/view.h"

namespace layer {
namespace {

// Rows, columns and the selection live in the control's Window record; ListViewMessage reads or
// changes them for the LVM_ messages and calls the view when the display must follow. Input from
// the widget comes back through the User functions, which update the selection or send the parent
// WM_NOTIFY and WM_CONTEXTMENU, while painting asks for colours through CellTextColour. The
// vectors columns and columnWidths run in parallel and must change together. A row can hold fewer
// cells than there are columns, so code that touches a cell checks that row's own count.
bool ValidRow(const Window& w, int row)
{
    return row >= 0 && static_cast<std::size_t>(row) < w.rows.size();
}

bool ValidColumn(const Window& w, int column)
{
    return column >= 0 && static_cast<std::size_t>(column) < w.columns.size();
}

LRESULT InsertColumn(Window& w, int at, const LVCOLUMNW* column)
{
    if (column == nullptr || at < 0)
        return -1;
    // A position past the end appends: 9 with two columns becomes index 2, which is also the value
    // returned.
    const auto index = std::min<std::size_t>(static_cast<std::size_t>(at), w.columns.size());
    const std::u16string text = (column->mask & LVCF_TEXT) != 0 ? Text(column->pszText) : std::u16string();
    w.columns.insert(w.columns.begin() + static_cast<std::ptrdiff_t>(index), text);
    w.columnWidths.insert(w.columnWidths.begin() + static_cast<std::ptrdiff_t>(index),
                          (column->mask & LVCF_WIDTH) != 0 ? column->cx : LVSCW_AUTOSIZE_USEHEADER);
    // Existing rows get an empty cell here so that later texts stay under their own columns: a
    // column inserted at 1 turns {a, b} into {a, "", b}. Rows too short to reach the index are
    // left alone, and their absent cells read as empty text.
    for (ListRow& row : w.rows)
        if (row.cells.size() > index)
            row.cells.insert(row.cells.begin() + static_cast<std::ptrdiff_t>(index), std::u16string());
    view::ListColumns(w);
    return static_cast<LRESULT>(index);
}

LRESULT InsertItem(Window& w, const LVITEMW* item)
{
    // A row is created through its first column only; the texts of other columns are set
    // afterwards with LVM_SETITEMTEXTW.
    if (item == nullptr || item->iItem < 0 || item->iSubItem != 0)
        return -1;
    const auto index = std::min<std::size_t>(static_cast<std::size_t>(item->iItem), w.rows.size());
    ListRow row;
    // At least one cell is made even when no column exists yet, since the text below is written to
    // cells[0].
    row.cells.resize(std::max<std::size_t>(1, w.columns.size()));
    if ((item->mask & LVIF_TEXT) != 0)
        row.cells[0] = Text(item->pszText);
    if ((item->mask & LVIF_IMAGE) != 0)
        row.image = item->iImage;
    if ((item->mask & LVIF_PARAM) != 0)
        row.param = item->lParam;
    w.rows.insert(w.rows.begin() + static_cast<std::ptrdiff_t>(index), std::move(row));
    // The selection is an index, so it moves with its row: with row 2 selected, inserting at 1
    // makes it 3, and inserting at 3 leaves it. No selection (-1) is below every index and stays.
    if (w.selection >= static_cast<int>(index))
        ++w.selection;
    view::ListRowChanged(w, static_cast<int>(index), true);
    return static_cast<LRESULT>(index);
}

LRESULT DeleteItem(Window& w, int row)
{
    if (!ValidRow(w, row))
        return FALSE;
    w.rows.erase(w.rows.begin() + row);
    // The selection is corrected before the view is told, so the record already agrees with the
    // shortened rows.
    SelectionAfterRemoved(w, row);
    view::ListRowRemoved(w, row);
    return TRUE;
}

LRESULT SetItemText(Window& w, int row, const LVITEMW* item)
{
    // Column 0 is accepted even without columns, matching the cell that InsertItem makes in that
    // case. A negative subitem fails both tests.
    if (item == nullptr || !ValidRow(w, row) || !(ValidColumn(w, item->iSubItem) || item->iSubItem == 0))
        return FALSE;
    auto& cells = w.rows[static_cast<std::size_t>(row)].cells;
    // A row older than the column may lack this cell, so it grows with empty cells up to it.
    if (cells.size() <= static_cast<std::size_t>(item->iSubItem))
        cells.resize(static_cast<std::size_t>(item->iSubItem) + 1);
    cells[static_cast<std::size_t>(item->iSubItem)] = Text(item->pszText);
    view::ListRowChanged(w, row, false);
    return TRUE;
}

// The copied length, as LVM_GETITEMTEXTW gives it.
LRESULT GetItemText(const Window& w, int row, LVITEMW* item)
{
    if (item == nullptr || item->pszText == nullptr || item->cchTextMax <= 0)
        return 0;
    // A missing row still leaves the caller an empty, terminated string.
    if (!ValidRow(w, row)) {
        item->pszText[0] = 0;
        return 0;
    }
    const auto& cells = w.rows[static_cast<std::size_t>(row)].cells;
    // A negative subitem is read as column 0.
    const auto column = static_cast<std::size_t>(std::max(0, item->iSubItem));
    return CopyOut(column < cells.size() ? cells[column] : std::u16string(), item->pszText,
                   static_cast<WPARAM>(item->cchTextMax));
}

LRESULT GetItem(const Window& w, LVITEMW* item)
{
    if (item == nullptr || !ValidRow(w, item->iItem))
        return FALSE;
    const ListRow& row = w.rows[static_cast<std::size_t>(item->iItem)];
    // The copied length is dropped: the result is TRUE whenever the row exists, even if there was
    // no buffer for the text.
    if ((item->mask & LVIF_TEXT) != 0)
        GetItemText(w, item->iItem, item);
    if ((item->mask & LVIF_IMAGE) != 0)
        item->iImage = row.image;
    if ((item->mask & LVIF_PARAM) != 0)
        item->lParam = row.param;
    return TRUE;
}

// The message is sent, not posted, so the structure on the stack lasts until the parent has
// answered. A row of -1 is passed on as it is, with lParam 0.
void NotifyRow(Window& w, int code, int row)
{
    if (!w.child || w.parent == nullptr)
        return;
    NMITEMACTIVATE nm{};
    nm.hdr.hwndFrom = w.handle;
    nm.hdr.idFrom = static_cast<UINT_PTR>(w.id);
    nm.hdr.code = static_cast<UINT>(code);
    nm.iItem = row;
    nm.lParam = ValidRow(w, row) ? w.rows[static_cast<std::size_t>(row)].param : 0;
    SendMessageW(w.parent, WM_NOTIFY, static_cast<WPARAM>(w.id), reinterpret_cast<LPARAM>(&nm));
}

}  // namespace

bool ListViewMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (message) {
    case LVM_INSERTCOLUMNW:
        *result = InsertColumn(w, static_cast<int>(wParam), reinterpret_cast<const LVCOLUMNW*>(lParam));
        return true;
    case LVM_SETCOLUMNWIDTH:
        *result = ValidColumn(w, static_cast<int>(wParam)) ? TRUE : FALSE;
        if (*result != FALSE) {
            w.columnWidths[wParam] = static_cast<int>(lParam);
            view::ListColumns(w);
        }
        return true;
    case LVM_INSERTITEMW:
        *result = InsertItem(w, reinterpret_cast<const LVITEMW*>(lParam));
        return true;
    case LVM_SETITEMTEXTW:
        *result = SetItemText(w, static_cast<int>(wParam), reinterpret_cast<const LVITEMW*>(lParam));
        return true;
    case LVM_GETITEMTEXTW:
        *result = GetItemText(w, static_cast<int>(wParam), reinterpret_cast<LVITEMW*>(lParam));
        return true;
    case LVM_GETITEMW:
        *result = GetItem(w, reinterpret_cast<LVITEMW*>(lParam));
        return true;
    case LVM_GETITEMCOUNT:
        *result = static_cast<LRESULT>(w.rows.size());
        return true;
    case LVM_DELETEITEM:
        *result = DeleteItem(w, static_cast<int>(static_cast<LONG>(wParam)));
        return true;
    case LVM_DELETEALLITEMS:
        // Only rows and selection go; the columns and their widths stay.
        w.rows.clear();
        w.selection = -1;
        view::ListColumns(w);
        *result = TRUE;
        return true;
    case LVM_GETNEXTITEM: {
        // Only the selection is asked for: the one selected row after the start.
        const int start = static_cast<int>(static_cast<LONG>(wParam));
        // With row 4 selected, a start of -1 gives 4 and a start of 4 gives -1, so a loop that
        // feeds each result back in ends after one row.
        const bool after = (lParam & LVNI_SELECTED) != 0 && w.selection > start;
        *result = after ? w.selection : -1;
        return true;
    }
    case LVM_ENSUREVISIBLE:
        *result = ValidRow(w, static_cast<int>(wParam)) ? TRUE : FALSE;
        if (*result != FALSE)
            view::ListEnsureVisible(w, static_cast<int>(wParam));
        return true;
    case LVM_SETIMAGELIST: {
        if (wParam != LVSIL_SMALL) {
            *result = 0;
            return true;
        }
        *result = reinterpret_cast<LRESULT>(w.imageList);
        // The previous handle has already been put in the result; nothing here destroys that list.
        w.imageList = reinterpret_cast<HIMAGELIST>(lParam);
        view::ListColumns(w);
        return true;
    }
    case WM_KEYDOWN:
        if (wParam != VK_RETURN)
            return false;
        // With nothing selected the parent still gets NM_RETURN, with row -1.
        NotifyRow(w, NM_RETURN, w.selection);
        *result = 0;
        return true;
    default:
        return false;
    }
}

void UserSelectedRow(HWND list, int row)
{
    // An invalid row clears the selection, and the parent is not notified.
    if (Window* w = FindQuiet(list))
        w->selection = ValidRow(*w, row) ? row : -1;
}

void UserActivatedRow(HWND list, int row)
{
    if (Window* w = FindQuiet(list)) {
        // Unlike in UserSelectedRow, an invalid row keeps the selection; the parent is then told
        // of row -1.
        w->selection = ValidRow(*w, row) ? row : w->selection;
        NotifyRow(*w, NM_DBLCLK, ValidRow(*w, row) ? row : -1);
    }
}

// The parent answers by changing clrText in the structure during the send. On false, *text is
// untouched and the caller has to use its own colour.
bool CellTextColour(HWND list, int row, int column, COLORREF background, COLORREF* text)
{
    const Window* w = FindQuiet(list);
    if (w == nullptr || !w->child || w->parent == nullptr || !ValidRow(*w, row))
        return false;
    NMLVCUSTOMDRAW draw{};
    draw.nmcd.hdr.hwndFrom = list;
    draw.nmcd.hdr.idFrom = static_cast<UINT_PTR>(w->id);
    draw.nmcd.hdr.code = static_cast<UINT>(NM_CUSTOMDRAW);
    draw.nmcd.dwDrawStage = CDDS_ITEMPREPAINT | CDDS_SUBITEM;
    draw.nmcd.dwItemSpec = static_cast<DWORD_PTR>(row);
    draw.nmcd.lItemlParam = w->rows[static_cast<std::size_t>(row)].param;
    draw.clrText = CLR_DEFAULT;
    draw.clrTextBk = background;
    draw.iSubItem = column;
    const LRESULT answer =
        SendMessageW(w->parent, WM_NOTIFY, static_cast<WPARAM>(w->id), reinterpret_cast<LPARAM>(&draw));
    // Both are needed: the CDRF_NEWFONT answer and a colour other than the CLR_DEFAULT put in
    // beforehand. A changed clrTextBk is not read back.
    if ((answer & CDRF_NEWFONT) == 0 || draw.clrText == CLR_DEFAULT)
        return false;
    *text = draw.clrText;
    return true;
}

void UserAskedContextMenu(HWND hwnd, POINT screen)
{
    const Window* w = FindQuiet(hwnd);
    if (w == nullptr)
        return;
    // As the default handling does: the window, else the first parent that takes it.
    const HWND target = w->child && w->parent != nullptr ? w->parent : hwnd;
    // wParam names the window the menu was asked on, even when the parent receives the message.
    // The point is packed as two 16-bit halves: (300, 200) becomes 0x00C8012C.
    SendMessageW(target, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd), MAKELPARAM(screen.x, screen.y));
}

}  // namespace layer
