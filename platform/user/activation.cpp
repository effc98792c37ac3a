// SPDX-License-Identifier: GPL-3.0-or-later
// What the shell does when a top-level window is activated or deactivated: the focus a window had
// comes back with it.
#include "platform/user/layer.h"

using namespace layer;

BOOL SHHandleWMActivate(HWND hwnd, WPARAM wParam, LPARAM, SHACTIVATEINFO* info, DWORD)
{
    if (info == nullptr || !GoodSize(info->cbSize, 12, sizeof(SHACTIVATEINFO)) || Find(hwnd) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (LOWORD(wParam) == WA_INACTIVE) {
        info->fActive = 0;
        const HWND focus = GetFocus();
        if (focus != nullptr && IsDescendant(hwnd, focus))
            info->hwndLastFocus = focus;
    } else {
        info->fActive = 1;
        if (info->hwndLastFocus != nullptr && IsDescendant(hwnd, info->hwndLastFocus))
            SetFocus(info->hwndLastFocus);
    }
    return TRUE;
}

BOOL SHHandleWMSettingChange(HWND hwnd, WPARAM, LPARAM, SHACTIVATEINFO* info)
{
    if (info == nullptr || !GoodSize(info->cbSize, 12, sizeof(SHACTIVATEINFO)) || Find(hwnd) == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}
