// SPDX-License-Identifier: GPL-3.0-or-later
// Batches of window moves applied together.
#include <algorithm>
#include <memory>
#include <vector>

#include "platform/kernel/handle_table.h"
#include "platform/user/layer.h"

using namespace layer;

namespace {

// Moves, sizes, shows or hides as the SWP_ flags say.
BOOL Place(HWND hwnd, int x, int y, int cx, int cy, UINT flags)
{
    Window* w = Find(hwnd);
    if (w == nullptr)
        return FALSE;
    RECT r = w->rect;
    if ((flags & SWP_NOMOVE) == 0) {
        // The far edges shift first, while r still holds the old corner: left 10, right 50 and x
        // 30 give right 70, so the width stays 40.
        r.right += x - r.left;
        r.bottom += y - r.top;
        r.left = x;
        r.top = y;
    }
    if ((flags & SWP_NOSIZE) == 0) {
        // Measured from the corner as already moved; a negative size becomes zero.
        r.right = r.left + std::max(0, cx);
        r.bottom = r.top + std::max(0, cy);
    }
    SetRect(*w, r, false);
    if ((flags & SWP_SHOWWINDOW) != 0)
        ShowWindow(hwnd, (flags & SWP_NOACTIVATE) != 0 ? SW_SHOWNA : SW_SHOW);
    if ((flags & SWP_HIDEWINDOW) != 0)
        ShowWindow(hwnd, SW_HIDE);
    return TRUE;
}

// Holds the window by handle, as it may be destroyed before the batch ends; Place then fails for
// this entry alone.
struct Move {
    HWND hwnd;
    int x, y, cx, cy;
    UINT flags;
};

struct DeferredMoves : kernel::Object {
    std::vector<Move> moves;
};

std::shared_ptr<DeferredMoves> FindBatch(HDWP h)
{
    auto batch = kernel::LookupAs<DeferredMoves>(reinterpret_cast<HANDLE>(h));
    if (batch == nullptr)
        SetLastError(ERROR_INVALID_DWP_HANDLE);
    return batch;
}

}  // namespace

HDWP BeginDeferWindowPos(int count)
{
    if (count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto batch = std::make_shared<DeferredMoves>();
    // Only a hint: more moves than announced still fit.
    batch->moves.reserve(static_cast<std::size_t>(count));
    return reinterpret_cast<HDWP>(kernel::Insert(std::move(batch)));
}

HDWP DeferWindowPos(HDWP batch, HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags)
{
    const auto b = FindBatch(batch);
    // A failed call leaves the batch and its earlier moves intact.
    if (b == nullptr || Find(hwnd) == nullptr)
        return nullptr;
    b->moves.push_back(Move{hwnd, x, y, cx, cy, flags});
    return batch;
}

BOOL EndDeferWindowPos(HDWP batch)
{
    const auto b = FindBatch(batch);
    if (b == nullptr)
        return FALSE;
    // The handle goes before any window moves, so a batch cannot be applied twice; b keeps its
    // moves alive for the loop.
    kernel::Remove(reinterpret_cast<HANDLE>(batch));
    bool all = true;
    for (const Move& m : b->moves) {
        // A failure neither stops the later moves nor undoes the earlier ones.
        if (Place(m.hwnd, m.x, m.y, m.cx, m.cy, m.flags) == FALSE)
            all = false;
    }
    return all ? TRUE : FALSE;
}
