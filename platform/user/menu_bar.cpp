// SPDX-License-Identifier: GPL-3.0-or-later
// The soft-key menu bar below a top-level window (on a desktop, the menu bar above the main
// window's client area): made from a menu resource, its commands sent to the window it belongs to.
// Also the menus loaded on their own, shown as pop-ups.
#include <memory>
#include <set>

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

}  // namespace layer

// A loaded menu; its pop-ups are menus it owns, destroyed with it.
struct Menu__ {
    std::vector<layer::MenuEntry> items;
    std::vector<std::unique_ptr<Menu__>> popups;
};

namespace layer {
namespace {

std::set<HMENU>& Menus()
{
    static std::set<HMENU> menus;
    return menus;
}

HMENU NewMenu(std::vector<MenuEntry> items)
{
    auto* menu = new Menu__{std::move(items), {}};
    Menus().insert(menu);
    return menu;
}

void ForgetMenu(Menu__* menu)
{
    for (auto& popup : menu->popups)
        ForgetMenu(popup.get());
    Menus().erase(menu);
}

}  // namespace

void PlaceMenuBar(Window& owner)
{
    Window* bar = FindQuiet(owner.menuBar);
    if (bar == nullptr)
        return;
    const int height = bar->rect.bottom - bar->rect.top;
    const LONG top = bar->menuOnTop ? owner.rect.top : owner.rect.bottom;
    bar->rect = RECT{owner.rect.left, top, owner.rect.right, top + height};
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
    // A desktop program's main window has its menus above its client area; the handheld's soft keys
    // are below.
    const bool onTop = owner->systemPlaced && !owner->dialog && OnDesktop();
    const int height = onTop ? view::DesktopMenuBarHeight() : view::MenuBarHeight();
    const HWND bar = CreateWindowRecord(0, u"menu_worker", u"", WS_POPUP, owner->rect.left, owner->rect.bottom,
                                        owner->rect.right - owner->rect.left, height, ownerHandle, nullptr,
                                        info->hInstRes, nullptr, [&](Window& w) {
                                            w.menu = std::move(entries);
                                            w.menuOnTop = onTop;
                                        });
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

HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name)
{
    EnsureReady();
    std::vector<MenuEntry> entries;
    if (!LoadMenuEntries(instance, static_cast<UINT>(reinterpret_cast<std::uintptr_t>(name)), &entries))
        return nullptr;
    return NewMenu(std::move(entries));
}

HMENU GetSubMenu(HMENU menu, int position)
{
    if (Menus().count(menu) == 0 || position < 0 || static_cast<std::size_t>(position) >= menu->items.size() ||
        !menu->items[static_cast<std::size_t>(position)].popup)
        return nullptr;
    // A copy owned by the menu, destroyed with it.
    const std::vector<MenuEntry>& items = menu->items[static_cast<std::size_t>(position)].items;
    auto* popup = new Menu__{items, {}};
    Menus().insert(popup);
    menu->popups.emplace_back(popup);
    return popup;
}

BOOL DestroyMenu(HMENU menu)
{
    if (Menus().count(menu) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ForgetMenu(menu);
    delete menu;
    return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT, int x, int y, int, HWND owner, const RECT*)
{
    if (Menus().count(menu) == 0 || FindQuiet(owner) == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return static_cast<BOOL>(view::TrackMenu(menu->items, x, y));
}
