// The soft-key menu bar below a top-level window: made from a menu resource, its commands sent to
// the window it belongs to.
#include "platform/resource.h"
#include "platform/resource/menu_resource.h"
#include "platform/resource_extensions.h"
#include "platform/user/layer.h"
#include "platform/user/view.h"

namespace layer {
namespace {

bool LoadMenuEntries(HINSTANCE instance, UINT id, std::vector<MenuEntry>* entries)
{
    const BYTE* bytes = nullptr;
    std::size_t size = 0;
    if (!platform::GetResourceBytes(instance, MAKEINTRESOURCEW(id), RT_MENU, &bytes, &size))
        return false;
    if (!ReadMenuResource(bytes, size, entries)) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    return true;
}

}  // namespace

void PlaceMenuBar(Window& owner)
{
    Window* bar = FindQuiet(owner.menuBar);
    if (bar == nullptr)
        return;
    const int height = bar->rect.bottom - bar->rect.top;
    bar->rect = RECT{owner.rect.left, owner.rect.bottom, owner.rect.right, owner.rect.bottom + height};
    view::Geometry(*bar);
    view::Geometry(owner);
}

void MenuCommand(HWND bar, UINT command)
{
    Window* w = FindQuiet(bar);
    if (w == nullptr || w->parent == nullptr || !IsEffectivelyEnabled(*w))
        return;
    if (Window* owner = FindQuiet(w->parent); owner != nullptr && IsEffectivelyEnabled(*owner))
        SendMessageW(w->parent, WM_COMMAND, MAKEWPARAM(command, 0), 0);
}

}  // namespace layer

using namespace layer;

BOOL SHCreateMenuBar(SHMENUBARINFO* info)
{
    EnsureReady();
    if (info == nullptr || !GoodSize(info->cbSize, 36, sizeof(SHMENUBARINFO))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->hwndMB = nullptr;
    Window* owner = Find(info->hwndParent);
    if (owner == nullptr)
        return FALSE;
    owner = TopLevelOf(owner);
    std::vector<MenuEntry> entries;
    if ((info->dwFlags & SHCMBF_EMPTYBAR) == 0) {
        // Only menu resources are offered; a tool-bar resource has nothing to show here.
        if ((info->dwFlags & SHCMBF_HMENU) == 0) {
            SetLastError(ERROR_NOT_SUPPORTED);
            return FALSE;
        }
        if (!LoadMenuEntries(info->hInstRes, info->nToolBarId, &entries))
            return FALSE;
    }
    if (owner->menuBar != nullptr)
        DestroyWindow(owner->menuBar);
    const HWND ownerHandle = owner->handle;
    const int height = view::MenuBarHeight();
    const HWND bar = CreateWindowRecord(0, u"menu_worker", u"", WS_POPUP, owner->rect.left, owner->rect.bottom,
                                        owner->rect.right - owner->rect.left, height, ownerHandle, nullptr,
                                        info->hInstRes, nullptr, [&](Window& w) { w.menu = std::move(entries); });
    if (bar == nullptr)
        return FALSE;
    owner = FindQuiet(ownerHandle);
    if (owner == nullptr)
        return FALSE;
    owner->menuBar = bar;
    view::MenuBar(*FindQuiet(bar));
    if ((info->dwFlags & SHCMBF_HIDDEN) == 0)
        ShowWindow(bar, SW_SHOWNA);
    PlaceMenuBar(*owner);
    info->hwndMB = bar;
    return TRUE;
}
