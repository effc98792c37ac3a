// SPDX-License-Identifier: GPL-3.0-or-later
// The tree view: items in the window record, handles that are never reused, and the notifications
// of selection and expansion to the parent.
#include <algorithm>

#include "platform/user/controls/controls.h"
#include "platform/user/view.h"

namespace layer {
namespace {

// Keeps a tree view's items in the window record: each item lies in a map keyed by its handle, and
// its place is given by its parent's child list, or by the root list when it has no parent.
// Messages come in through TreeMessage, while the user's clicks come through UserExpanded and
// UserSelectedTreeItem; both paths meet in TreeSelect and TreeExpand, which update the state and
// notify the parent window. The parent's handler may change the tree or destroy it, so TreeExpand
// looks its item up again after asking.
HTREEITEM TreeHandle(std::uintptr_t id)
{
    // The low four bits stay clear, so id 3 gives 0x30 and no handle equals TVI_FIRST, TVI_LAST or
    // TVI_SORT, whose last hex digits are 1, 2 and 3.
    return reinterpret_cast<HTREEITEM>(id << 4);
}

// The root has two spellings, null and TVI_ROOT, and neither names an item in the map.
bool IsRoot(HTREEITEM h)
{
    return h == nullptr || h == TVI_ROOT;
}

// An unknown parent falls back to the root list, so a caller that takes a handle from outside has
// to check it first, as TreeInsert does. The list is the tree's own, and writing to it reorders
// the tree.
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
    // Refused before an id is used up; otherwise Siblings would quietly put the item among the
    // roots.
    if (!IsRoot(is->hParent) && parent == nullptr)
        return 0;
    TreeItem item;
    item.handle = TreeHandle(w.nextTreeItem++);
    // A root item stores null even when TVI_ROOT was passed, so TVGN_PARENT answers null for it.
    item.parent = parent != nullptr ? parent->handle : nullptr;
    const TVITEMW& src = is->item;
    if ((src.mask & TVIF_TEXT) != 0)
        item.text = Text(src.pszText);
    if ((src.mask & TVIF_CHILDREN) != 0)
        item.cChildren = src.cChildren;
    if ((src.mask & TVIF_PARAM) != 0)
        item.param = src.lParam;
    // The expanded and selected bits belong to TreeExpand and TreeSelect. Taken from the caller,
    // they could mark an item selected that treeCaret does not name.
    if ((src.mask & TVIF_STATE) != 0)
        item.state = src.state & src.stateMask & ~(TVIS_EXPANDED | TVIS_EXPANDEDONCE | TVIS_SELECTED);

    std::vector<HTREEITEM>& siblings = Siblings(w, item.parent);
    // The end is the default: it serves TVI_LAST, null and an hInsertAfter that is not among these
    // siblings.
    std::size_t at = siblings.size();
    if (is->hInsertAfter == TVI_FIRST) {
        at = 0;
    } else if (is->hInsertAfter == TVI_SORT) {
        at = 0;
        // Passes every leading sibling whose text is less or equal, ignoring case, so equal texts
        // keep their order of insertion. "b" put into a, b, c stops at c and gets index 2. The
        // result is sorted only if the siblings already were.
        while (at < siblings.size() &&
               _wcsicmp(FindTreeItem(w, siblings[at])->text.c_str(), item.text.c_str()) <= 0)
            ++at;
    } else if (is->hInsertAfter != TVI_LAST && is->hInsertAfter != nullptr) {
        auto it = std::find(siblings.begin(), siblings.end(), is->hInsertAfter);
        if (it != siblings.end())
            at = static_cast<std::size_t>(it - siblings.begin()) + 1;
    }
    // Copied out because the item is moved into the map below, while the view and the caller still
    // need its handle.
    const HTREEITEM handle = item.handle;
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at), handle);
    w.treeItems.emplace(reinterpret_cast<std::uintptr_t>(handle), std::move(item));
    view::TreeItemChanged(w, handle);
    return reinterpret_cast<LRESULT>(handle);
}

// Fills in only the fields that the mask asks for; the rest of the caller's structure stays as it
// was.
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
        // These bits change only together with treeCaret or the expansion notices, so a caller's
        // attempt to set them here is dropped.
        const UINT kept = TVIS_EXPANDED | TVIS_EXPANDEDONCE | TVIS_SELECTED;
        const UINT mask = in->stateMask & ~kept;
        // Bits outside the mask survive. With state 0x2020, mask 0xF000 and new state 0x1000, the
        // result is 0x20 | 0x1000 = 0x1020.
        item->state = (item->state & ~mask) | (in->state & mask);
    }
    view::TreeItemChanged(w, item->handle);
    return TRUE;
}

// Answers null both for a missing relative and for an unknown item or code.
HTREEITEM TreeNext(Window& w, UINT code, HTREEITEM from)
{
    const auto neighbour = [&](int step) -> HTREEITEM {
        TreeItem* item = FindTreeItem(w, from);
        if (item == nullptr)
            return nullptr;
        const std::vector<HTREEITEM>& siblings = Siblings(w, item->parent);
        auto it = std::find(siblings.begin(), siblings.end(), from);
        // Signed, so that a step before the first sibling gives -1 and fails the range check
        // instead of wrapping to a huge index.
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

// Moves the selection, where a null item clears it. State and view are settled before the parent
// is told, and the window is not touched after the send, as the handler may destroy it.
void TreeSelect(Window& w, HTREEITEM item, bool fromUser)
{
    // Selecting the same item again sends nothing, which also ends the recursion when a handler
    // reselects it.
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
    // When the selection was cleared there is no item, and state and lParam stay zero.
    if (TreeItem* now = FindTreeItem(w, item)) {
        nm.itemNew.state = now->state;
        nm.itemNew.lParam = now->param;
    }
    if (w.parent != nullptr)
        SendMessageW(w.parent, WM_NOTIFY, static_cast<WPARAM>(w.id), reinterpret_cast<LPARAM>(&nm));
}

// Removes an item with everything below it. It neither redraws nor notifies, even when the caret
// goes; TreeCall resets the view once afterwards.
void TreeRemove(Window& w, HTREEITEM handle)
{
    TreeItem* item = FindTreeItem(w, handle);
    if (item == nullptr)
        return;
    // A copy, because each recursive call erases its handle from the item's own child list.
    const std::vector<HTREEITEM> children = item->children;
    for (HTREEITEM c : children)
        TreeRemove(w, c);
    std::vector<HTREEITEM>& siblings = Siblings(w, item->parent);
    siblings.erase(std::remove(siblings.begin(), siblings.end(), handle), siblings.end());
    if (w.treeCaret == handle)
        w.treeCaret = nullptr;
    // Erased last, since the item's parent is needed to find the sibling list.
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
    // TVE_TOGGLE is TVE_COLLAPSE and TVE_EXPAND together, so it also serves as the mask that drops
    // further flags.
    UINT act = action & TVE_TOGGLE;
    if (act == TVE_TOGGLE)
        act = expanded ? TVE_COLLAPSE : TVE_EXPAND;
    if (act != TVE_EXPAND && act != TVE_COLLAPSE)
        return false;
    const bool expand = act == TVE_EXPAND;
    // Nothing to do and nobody to tell: TVM_EXPAND counts this as success, a user's action does
    // not.
    if (expand == expanded)
        return !fromUser;
    const bool notify = fromUser || (item->state & TVIS_EXPANDEDONCE) == 0;
    const HWND tree = w.handle;
    const HWND parent = w.parent;
    // Captures item by reference, so the second notice reads the item found again after the first,
    // with its new state.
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
        // The handler may have destroyed the tree or deleted the item. The window is checked
        // first, because w may be used only while it exists.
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

LRESULT TreeCall(Window& w, UINT message, WPARAM wParam, LPARAM lParam, bool* handled)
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
        // Only the low byte selects the action, so flags above it are ignored. A null item is
        // allowed and clears the selection.
        if ((wParam & 0xFF) != TVGN_CARET || (item != nullptr && FindTreeItem(w, item) == nullptr))
            return FALSE;
        TreeSelect(w, item, false);
        return TRUE;
    }
    case TVM_DELETEITEM: {
        const HTREEITEM item = reinterpret_cast<HTREEITEM>(lParam);
        // The id counter is not reset, so handles from before the clearing match no later item.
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

// The pointer leads into the map itself and must not be kept past the removal of its item.
TreeItem* FindTreeItem(Window& tree, HTREEITEM item)
{
    auto it = tree.treeItems.find(reinterpret_cast<std::uintptr_t>(item));
    return it != tree.treeItems.end() ? &it->second : nullptr;
}

bool TreeMessage(Window& w, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    bool handled = false;
    *result = TreeCall(w, message, wParam, lParam, &handled);
    return handled;
}

// False when the tree or item is gone, when the item is already in that state, or when the parent
// refused.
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
