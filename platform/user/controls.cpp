// The controls' window procedures: what each control message means, over the control's state in
// its window record. The widgets show that state and report the user's input through User*().
#include <algorithm>

#include "platform/user/layer.h"
#include "platform/user/view.h"

namespace layer {
namespace {

LPARAM AsLParam(HWND hwnd)
{
    return reinterpret_cast<LPARAM>(hwnd);
}

void Notify(Window& w, WORD code)
{
    if (w.child && w.parent != nullptr)
        SendMessageW(w.parent, WM_COMMAND, MAKEWPARAM(w.id, code), AsLParam(w.handle));
}

// Where a new line goes: sorted lists keep the order without case, the others append.
std::size_t InsertLine(Window& w, std::size_t at, std::u16string text, bool sorted)
{
    if (sorted) {
        at = 0;
        while (at < w.lines.size() && _wcsicmp(w.lines[at].c_str(), text.c_str()) <= 0)
            ++at;
    }
    w.lines.insert(w.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(text));
    if (w.selection >= static_cast<int>(at))
        ++w.selection;
    view::Lines(w);
    return at;
}

// The list messages shared by list boxes and combo boxes; false when the message is not one.
bool ListMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const bool combo = w.kind == Kind::ComboBox;
    const bool sorted = (w.style & (combo ? CBS_SORT : LBS_SORT)) != 0;
    const LRESULT err = combo ? CB_ERR : LB_ERR;
    const int count = static_cast<int>(w.lines.size());
    const int index = static_cast<int>(static_cast<LONG>(wParam));
    const auto text = [&] { return Text(reinterpret_cast<LPCWSTR>(lParam)); };
    const bool valid = index >= 0 && index < count;

    if (message == (combo ? CB_ADDSTRING : LB_ADDSTRING)) {
        *result = static_cast<LRESULT>(InsertLine(w, w.lines.size(), text(), sorted));
    } else if (message == (combo ? CB_INSERTSTRING : LB_INSERTSTRING)) {
        if (index < -1 || index > count)
            *result = err;
        else
            *result = static_cast<LRESULT>(
                InsertLine(w, index == -1 ? w.lines.size() : static_cast<std::size_t>(index), text(), false));
    } else if (message == (combo ? CB_DELETESTRING : LB_DELETESTRING)) {
        if (!valid) {
            *result = err;
        } else {
            w.lines.erase(w.lines.begin() + index);
            if (w.selection == index)
                w.selection = -1;
            else if (w.selection > index)
                --w.selection;
            view::Lines(w);
            *result = static_cast<LRESULT>(w.lines.size());
        }
    } else if (message == (combo ? CB_RESETCONTENT : LB_RESETCONTENT)) {
        w.lines.clear();
        w.selection = -1;
        view::Lines(w);
        *result = 0;
    } else if (message == (combo ? CB_GETCOUNT : LB_GETCOUNT)) {
        *result = count;
    } else if (message == (combo ? CB_GETCURSEL : LB_GETCURSEL)) {
        *result = w.selection;
    } else if (message == (combo ? CB_SETCURSEL : LB_SETCURSEL)) {
        if (!combo && (w.style & LBS_NOSEL) != 0) {
            *result = err;
            return true;
        }
        w.selection = valid ? index : -1;
        view::Selection(w);
        *result = valid ? index : err;
    } else if (message == (combo ? CB_GETLBTEXT : LB_GETTEXT)) {
        // The caller's buffer holds the whole line, as the message's contract says.
        if (!valid || lParam == 0) {
            *result = err;
        } else {
            const std::u16string& line = w.lines[static_cast<std::size_t>(index)];
            *result = CopyOut(line, reinterpret_cast<LPWSTR>(lParam), line.size() + 1);
        }
    } else if (message == (combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN)) {
        *result = valid ? static_cast<LRESULT>(w.lines[static_cast<std::size_t>(index)].size()) : err;
    } else if (!combo && message == LB_SETTOPINDEX) {
        *result = valid ? (view::ScrollTo(w, index), 0) : err;
    } else if (!combo && message == LB_GETTOPINDEX) {
        *result = view::TopLine(w);
    } else {
        return false;
    }
    return true;
}

HTREEITEM TreeHandle(std::uintptr_t id)
{
    return reinterpret_cast<HTREEITEM>(id << 4);
}

bool IsRoot(HTREEITEM h)
{
    return h == nullptr || h == TVI_ROOT;
}

std::vector<HTREEITEM>& Siblings(Window& w, HTREEITEM parent)
{
    if (TreeItem* p = FindTreeItem(w, parent))
        return p->children;
    return w.treeRoots;
}

LRESULT TreeInsert(Window& w, const TVINSERTSTRUCTW* is)
{
    if (is == nullptr)
        return 0;
    TreeItem* parent = IsRoot(is->hParent) ? nullptr : FindTreeItem(w, is->hParent);
    if (!IsRoot(is->hParent) && parent == nullptr)
        return 0;
    TreeItem item;
    item.handle = TreeHandle(w.nextTreeItem++);
    item.parent = parent != nullptr ? parent->handle : nullptr;
    const TVITEMW& src = is->item;
    if ((src.mask & TVIF_TEXT) != 0)
        item.text = Text(src.pszText);
    if ((src.mask & TVIF_CHILDREN) != 0)
        item.cChildren = src.cChildren;
    if ((src.mask & TVIF_PARAM) != 0)
        item.param = src.lParam;
    if ((src.mask & TVIF_STATE) != 0)
        item.state = src.state & src.stateMask & ~(TVIS_EXPANDED | TVIS_EXPANDEDONCE | TVIS_SELECTED);

    std::vector<HTREEITEM>& siblings = Siblings(w, item.parent);
    std::size_t at = siblings.size();
    if (is->hInsertAfter == TVI_FIRST) {
        at = 0;
    } else if (is->hInsertAfter == TVI_SORT) {
        at = 0;
        while (at < siblings.size() &&
               _wcsicmp(FindTreeItem(w, siblings[at])->text.c_str(), item.text.c_str()) <= 0)
            ++at;
    } else if (is->hInsertAfter != TVI_LAST && is->hInsertAfter != nullptr) {
        auto it = std::find(siblings.begin(), siblings.end(), is->hInsertAfter);
        if (it != siblings.end())
            at = static_cast<std::size_t>(it - siblings.begin()) + 1;
    }
    const HTREEITEM handle = item.handle;
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at), handle);
    w.treeItems.emplace(reinterpret_cast<std::uintptr_t>(handle), std::move(item));
    view::TreeItemChanged(w, handle);
    return reinterpret_cast<LRESULT>(handle);
}

BOOL TreeGetItem(Window& w, TVITEMW* out)
{
    if (out == nullptr)
        return FALSE;
    TreeItem* item = FindTreeItem(w, out->hItem);
    if (item == nullptr)
        return FALSE;
    if ((out->mask & TVIF_TEXT) != 0 && out->cchTextMax > 0)
        CopyOut(item->text, out->pszText, static_cast<WPARAM>(out->cchTextMax));
    if ((out->mask & TVIF_CHILDREN) != 0)
        out->cChildren = item->cChildren;
    if ((out->mask & TVIF_PARAM) != 0)
        out->lParam = item->param;
    if ((out->mask & TVIF_STATE) != 0)
        out->state = item->state & out->stateMask;
    return TRUE;
}

BOOL TreeSetItem(Window& w, const TVITEMW* in)
{
    if (in == nullptr)
        return FALSE;
    TreeItem* item = FindTreeItem(w, in->hItem);
    if (item == nullptr)
        return FALSE;
    if ((in->mask & TVIF_TEXT) != 0)
        item->text = Text(in->pszText);
    if ((in->mask & TVIF_CHILDREN) != 0)
        item->cChildren = in->cChildren;
    if ((in->mask & TVIF_PARAM) != 0)
        item->param = in->lParam;
    if ((in->mask & TVIF_STATE) != 0) {
        const UINT kept = TVIS_EXPANDED | TVIS_EXPANDEDONCE | TVIS_SELECTED;
        const UINT mask = in->stateMask & ~kept;
        item->state = (item->state & ~mask) | (in->state & mask);
    }
    view::TreeItemChanged(w, item->handle);
    return TRUE;
}

HTREEITEM TreeNext(Window& w, UINT code, HTREEITEM from)
{
    const auto neighbour = [&](int step) -> HTREEITEM {
        TreeItem* item = FindTreeItem(w, from);
        if (item == nullptr)
            return nullptr;
        const std::vector<HTREEITEM>& siblings = Siblings(w, item->parent);
        auto it = std::find(siblings.begin(), siblings.end(), from);
        const std::ptrdiff_t at = (it - siblings.begin()) + step;
        return at >= 0 && at < static_cast<std::ptrdiff_t>(siblings.size()) ? siblings[static_cast<std::size_t>(at)]
                                                                          : nullptr;
    };
    switch (code) {
    case TVGN_ROOT:
        return w.treeRoots.empty() ? nullptr : w.treeRoots.front();
    case TVGN_NEXT:
        return neighbour(1);
    case TVGN_PREVIOUS:
        return neighbour(-1);
    case TVGN_PARENT: {
        TreeItem* item = FindTreeItem(w, from);
        return item != nullptr ? item->parent : nullptr;
    }
    case TVGN_CHILD: {
        if (IsRoot(from))
            return w.treeRoots.empty() ? nullptr : w.treeRoots.front();
        TreeItem* item = FindTreeItem(w, from);
        return item != nullptr && !item->children.empty() ? item->children.front() : nullptr;
    }
    case TVGN_CARET:
        return w.treeCaret;
    default:
        return nullptr;
    }
}

void TreeSelect(Window& w, HTREEITEM item, bool fromUser)
{
    if (w.treeCaret == item)
        return;
    const HTREEITEM old = w.treeCaret;
    if (TreeItem* before = FindTreeItem(w, old))
        before->state &= ~TVIS_SELECTED;
    w.treeCaret = item;
    if (TreeItem* now = FindTreeItem(w, item))
        now->state |= TVIS_SELECTED;
    if (!fromUser)
        view::TreeSelection(w);
    NMTREEVIEWW nm{};
    nm.hdr = NMHDR{w.handle, static_cast<UINT_PTR>(w.id), static_cast<UINT>(TVN_SELCHANGEDW)};
    nm.action = fromUser ? 1u : 0u;
    nm.itemOld.hItem = old;
    nm.itemNew.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
    nm.itemNew.hItem = item;
    if (TreeItem* now = FindTreeItem(w, item)) {
        nm.itemNew.state = now->state;
        nm.itemNew.lParam = now->param;
    }
    if (w.parent != nullptr)
        SendMessageW(w.parent, WM_NOTIFY, static_cast<WPARAM>(w.id), reinterpret_cast<LPARAM>(&nm));
}

void TreeRemove(Window& w, HTREEITEM handle)
{
    TreeItem* item = FindTreeItem(w, handle);
    if (item == nullptr)
        return;
    const std::vector<HTREEITEM> children = item->children;
    for (HTREEITEM c : children)
        TreeRemove(w, c);
    std::vector<HTREEITEM>& siblings = Siblings(w, item->parent);
    siblings.erase(std::remove(siblings.begin(), siblings.end(), handle), siblings.end());
    if (w.treeCaret == handle)
        w.treeCaret = nullptr;
    w.treeItems.erase(reinterpret_cast<std::uintptr_t>(handle));
}

// Expands or collapses an item. The parent hears of every expansion the user makes, and of the
// first one made by TVM_EXPAND; a nonzero answer keeps the item as it was.
bool TreeExpand(Window& w, HTREEITEM handle, UINT action, bool fromUser)
{
    TreeItem* item = FindTreeItem(w, handle);
    if (item == nullptr)
        return false;
    const bool expanded = (item->state & TVIS_EXPANDED) != 0;
    UINT act = action & TVE_TOGGLE;
    if (act == TVE_TOGGLE)
        act = expanded ? TVE_COLLAPSE : TVE_EXPAND;
    if (act != TVE_EXPAND && act != TVE_COLLAPSE)
        return false;
    const bool expand = act == TVE_EXPAND;
    if (expand == expanded)
        return !fromUser;
    const bool notify = fromUser || (item->state & TVIS_EXPANDEDONCE) == 0;
    const HWND tree = w.handle;
    const HWND parent = w.parent;
    const auto send = [&](int code) -> LRESULT {
        NMTREEVIEWW nm{};
        nm.hdr = NMHDR{tree, static_cast<UINT_PTR>(w.id), static_cast<UINT>(code)};
        nm.action = act;
        nm.itemNew.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM;
        nm.itemNew.hItem = handle;
        nm.itemNew.state = item->state;
        nm.itemNew.lParam = item->param;
        return SendMessageW(parent, WM_NOTIFY, static_cast<WPARAM>(w.id), reinterpret_cast<LPARAM>(&nm));
    };
    if (notify && parent != nullptr) {
        const LRESULT refused = send(TVN_ITEMEXPANDINGW);
        if (FindQuiet(tree) == nullptr || (item = FindTreeItem(w, handle)) == nullptr)
            return false;
        if (refused != 0)
            return false;
    }
    if (expand)
        item->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    else
        item->state &= ~TVIS_EXPANDED;
    view::TreeItemChanged(w, handle);
    if (notify && parent != nullptr)
        send(TVN_ITEMEXPANDEDW);
    return true;
}

LRESULT TreeMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam, bool* handled)
{
    *handled = true;
    switch (message) {
    case TVM_INSERTITEMW:
        return TreeInsert(w, reinterpret_cast<const TVINSERTSTRUCTW*>(lParam));
    case TVM_GETITEMW:
        return TreeGetItem(w, reinterpret_cast<TVITEMW*>(lParam));
    case TVM_SETITEMW:
        return TreeSetItem(w, reinterpret_cast<const TVITEMW*>(lParam));
    case TVM_GETNEXTITEM:
        return reinterpret_cast<LRESULT>(TreeNext(w, static_cast<UINT>(wParam), reinterpret_cast<HTREEITEM>(lParam)));
    case TVM_EXPAND:
        return TreeExpand(w, reinterpret_cast<HTREEITEM>(lParam), static_cast<UINT>(wParam), false) ? TRUE : FALSE;
    case TVM_SELECTITEM: {
        const HTREEITEM item = reinterpret_cast<HTREEITEM>(lParam);
        if ((wParam & 0xFF) != TVGN_CARET || (item != nullptr && FindTreeItem(w, item) == nullptr))
            return FALSE;
        TreeSelect(w, item, false);
        return TRUE;
    }
    case TVM_DELETEITEM: {
        const HTREEITEM item = reinterpret_cast<HTREEITEM>(lParam);
        if (IsRoot(item)) {
            w.treeItems.clear();
            w.treeRoots.clear();
            w.treeCaret = nullptr;
        } else if (FindTreeItem(w, item) == nullptr) {
            return FALSE;
        } else {
            TreeRemove(w, item);
        }
        view::TreeReset(w);
        return TRUE;
    }
    case TVM_GETCOUNT:
        return static_cast<LRESULT>(w.treeItems.size());
    default:
        *handled = false;
        return 0;
    }
}

}  // namespace

TreeItem* FindTreeItem(Window& tree, HTREEITEM item)
{
    auto it = tree.treeItems.find(reinterpret_cast<std::uintptr_t>(item));
    return it != tree.treeItems.end() ? &it->second : nullptr;
}

LRESULT ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = Find(hwnd);
    if (w == nullptr)
        return 0;
    switch (message) {
    case WM_CREATE:
        return 0;
    case WM_SETTEXT:
        w->text = Text(reinterpret_cast<LPCWSTR>(lParam));
        view::Text(*w);
        return TRUE;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
        // A drop-down list shows its selected entry as its text.
        const bool list = w->kind == Kind::ComboBox && (w->style & CBS_DROPDOWNLIST) == CBS_DROPDOWNLIST;
        const std::u16string shown =
            list ? (w->selection >= 0 ? w->lines[static_cast<std::size_t>(w->selection)] : std::u16string()) : w->text;
        if (message == WM_GETTEXTLENGTH)
            return static_cast<LRESULT>(shown.size());
        return CopyOut(shown, reinterpret_cast<LPWSTR>(lParam), wParam);
    }
    default:
        break;
    }

    switch (w->kind) {
    case Kind::Button:
        if (message == BM_CLICK) {
            UserClicked(hwnd);
            return 0;
        }
        break;
    case Kind::Static:
        if (message == WM_DESTROY) {
            if (w->ownIcon != nullptr && w->image == w->ownIcon)
                DestroyIcon(w->ownIcon);
            if (w->ownBitmap != nullptr && w->bitmap == w->ownBitmap)
                DeleteObject(w->ownBitmap);
            return 0;
        }
        if (message == STM_SETIMAGE || message == STM_SETICON) {
            const bool bitmap = message == STM_SETIMAGE && wParam == IMAGE_BITMAP;
            if (message == STM_SETIMAGE && wParam != IMAGE_ICON && !bitmap)
                return 0;
            const HGDIOBJ handle = message == STM_SETICON ? reinterpret_cast<HGDIOBJ>(wParam)
                                                          : reinterpret_cast<HGDIOBJ>(lParam);
            LRESULT old;
            if (bitmap) {
                old = reinterpret_cast<LRESULT>(w->bitmap);
                w->bitmap = static_cast<HBITMAP>(handle);
            } else {
                old = reinterpret_cast<LRESULT>(w->image);
                w->image = static_cast<HICON>(handle);
            }
            view::Image(*w);
            return old;
        }
        if (message == STM_GETIMAGE)
            return wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(w->bitmap)
                   : wParam == IMAGE_ICON ? reinterpret_cast<LRESULT>(w->image)
                                          : 0;
        if (message == STM_GETICON)
            return reinterpret_cast<LRESULT>(w->image);
        break;
    case Kind::Edit:
        if (message == EM_LIMITTEXT) {
            w->textLimit = wParam == 0 ? 0x7FFFFFFEu : static_cast<std::size_t>(wParam);
            view::EditLimit(*w);
            return 0;
        }
        break;
    case Kind::ListBox:
    case Kind::ComboBox: {
        LRESULT result = 0;
        if (ListMessage(*w, message, wParam, lParam, &result))
            return result;
        break;
    }
    case Kind::ScrollBar:
        switch (message) {
        case SBM_SETRANGE: {
            const LRESULT old = w->scrollPos;
            w->scrollMin = static_cast<int>(static_cast<LONG>(wParam));
            w->scrollMax = std::max(w->scrollMin, static_cast<int>(lParam));
            w->scrollPos = std::clamp(w->scrollPos, w->scrollMin, w->scrollMax);
            view::Scroll(*w);
            return old;
        }
        case SBM_GETRANGE:
            if (wParam != 0)
                *reinterpret_cast<int*>(wParam) = w->scrollMin;
            if (lParam != 0)
                *reinterpret_cast<int*>(lParam) = w->scrollMax;
            return 0;
        case SBM_SETPOS: {
            const LRESULT old = w->scrollPos;
            w->scrollPos = std::clamp(static_cast<int>(static_cast<LONG>(wParam)), w->scrollMin, w->scrollMax);
            view::Scroll(*w);
            return old;
        }
        case SBM_GETPOS:
            return w->scrollPos;
        default:
            break;
        }
        break;
    case Kind::Tree: {
        bool handled = false;
        const LRESULT result = TreeMessage(*w, message, wParam, lParam, &handled);
        if (handled)
            return result;
        break;
    }
    default:
        break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void UserClicked(HWND button)
{
    Window* w = FindQuiet(button);
    if (w == nullptr || !IsEffectivelyEnabled(*w) || !IsShown(*w))
        return;
    Notify(*w, BN_CLICKED);
}

void UserPicked(HWND control, int index)
{
    Window* w = FindQuiet(control);
    if (w == nullptr || index < -1 || index >= static_cast<int>(w->lines.size()))
        return;
    if (w->kind == Kind::ListBox && (w->style & LBS_NOSEL) != 0) {
        view::Selection(*w);
        return;
    }
    if (w->selection == index)
        return;
    w->selection = index;
    if (w->kind == Kind::ComboBox)
        Notify(*w, CBN_SELCHANGE);
    else if ((w->style & LBS_NOTIFY) != 0)
        Notify(*w, LBN_SELCHANGE);
}

void UserEdited(HWND edit, const std::u16string& text)
{
    Window* w = FindQuiet(edit);
    if (w == nullptr || w->text == text)
        return;
    w->text = text;
    Notify(*w, EN_CHANGE);
}

void UserScrolled(HWND scrollBar, int code, int pos)
{
    Window* w = FindQuiet(scrollBar);
    if (w == nullptr)
        return;
    const UINT message = (w->style & SBS_VERT) != 0 ? WM_VSCROLL : WM_HSCROLL;
    if (w->parent != nullptr)
        SendMessageW(w->parent, message, MAKEWPARAM(code, pos), AsLParam(scrollBar));
    // The bar shows the position its owner sets, as the thumb does not move by itself.
    if ((w = FindQuiet(scrollBar)) != nullptr)
        view::Scroll(*w);
}

bool UserExpanded(HWND tree, HTREEITEM item, bool expand)
{
    Window* w = FindQuiet(tree);
    if (w == nullptr)
        return false;
    return TreeExpand(*w, item, expand ? TVE_EXPAND : TVE_COLLAPSE, true);
}

void UserSelectedTreeItem(HWND tree, HTREEITEM item)
{
    if (Window* w = FindQuiet(tree))
        TreeSelect(*w, item, true);
}

}  // namespace layer
