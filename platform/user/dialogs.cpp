// SPDX-License-Identifier: GPL-3.0-or-later
// Modal dialogs built from templates, dialog units and the screen's size.
#include <algorithm>
#include <memory>

#include "platform/kernel/handle_table.h"
#include "platform/resource.h"
#include "platform/user/layer.h"
#include "platform/user/view.h"
#include "platform/resource/dialog_template.h"
#include "platform/resource/loaded_images.h"

namespace layer {
namespace {

// Builds dialogs from binary templates and runs them modally. DialogBoxIndirectParamW has
// MakeDialog read the header, work out the base units and create the hidden window with its
// controls, then sends WM_INITDIALOG and pumps messages until EndDialog marks the shared
// DialogState as ended. Meanwhile DialogProc offers each message to the dialog's own procedure
// before the default handling, and DialogKey turns Tab, Enter and Escape into focus moves and
// commands. The base units must be known before any rectangle is mapped, and the same ones later
// serve MapDialogRect.
int MulDiv(int value, int numerator, int denominator)
{
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    // Rounds to nearest, halves away from zero: 7 * 6 / 4 becomes (42 + 2) / 4 = 11, and -7 gives
    // -11. The product is 64 bits wide, so it cannot overflow.
    return static_cast<int>(product >= 0 ? (product + half) / denominator : (product - half) / denominator);
}

// How far a template may be read: to the end of its resource when it is one, otherwise the caller's
// memory, which its own counts bound.
std::size_t TemplateBound(const BYTE* t)
{
    const std::size_t inResource = ResourceBytesFrom(t);
    return inResource != 0 ? inResource : 0x10000;
}

std::u16string FieldText(const TemplateField& field)
{
    // One unit more than the text, for a terminator, which the resize then cuts off.
    std::u16string text(field.length + 1, u'\0');
    CopyTemplateText(field, text.data(), text.size());
    text.resize(field.length);
    return text;
}

// The numbers by which dialog templates name the predefined classes. Any other number gives null,
// which makes the whole dialog fail.
LPCWSTR OrdinalClass(WORD ordinal)
{
    switch (ordinal) {
    case 0x80:
        return u"button";
    case 0x81:
        return u"edit";
    case 0x82:
        return u"static";
    case 0x83:
        return u"listbox";
    case 0x84:
        return u"scrollbar";
    case 0x85:
        return u"combobox";
    default:
        return nullptr;
    }
}

// Four horizontal units make one baseX and eight vertical ones one baseY: with bases 6 and 13, the
// point 7, 14 maps to 11, 23. Edges are mapped rather than sizes, so controls that touch in the
// template still touch after rounding.
RECT MapUnits(const RECT& r, int baseX, int baseY)
{
    return RECT{MulDiv(r.left, baseX, 4), MulDiv(r.top, baseY, 8), MulDiv(r.right, baseX, 4),
                MulDiv(r.bottom, baseY, 8)};
}

// A false answer makes MakeDialog destroy the dialog with the controls made so far. A missing icon
// or bitmap is no failure; the static just stays without an image.
bool MakeControl(HWND dialog, HINSTANCE instance, const TemplateItem& item, const DialogState& state)
{
    std::u16string className;
    if (item.windowClass.isOrdinal) {
        LPCWSTR name = OrdinalClass(item.windowClass.ordinal);
        if (name == nullptr)
            return false;
        className = name;
    } else {
        className = FieldText(item.windowClass);
    }
    const std::u16string title = item.title.isOrdinal ? std::u16string() : FieldText(item.title);
    const RECT r = MapUnits(RECT{item.x, item.y, item.x + item.cx, item.y + item.cy}, state.baseX, state.baseY);
    // A control is always a child of the dialog, whatever the template's style says.
    const DWORD style = (item.style | WS_CHILD) & ~WS_POPUP;
    const HWND control = CreateWindowExW(item.exStyle, className.c_str(), title.c_str(), style, r.left, r.top,
                                         r.right - r.left, r.bottom - r.top, dialog,
                                         reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(item.id)), instance,
                                         const_cast<BYTE*>(item.creationData));
    Window* w = FindQuiet(control);
    if (w == nullptr)
        return false;
    view::DialogFont(*w, state.face, state.pointSize);
    // A static whose title is a number shows that icon or bitmap resource.
    if (w->kind == Kind::Static && item.title.isOrdinal) {
        const DWORD type = item.style & SS_TYPEMASK;
        if (type == SS_ICON) {
            if (HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(item.title.ordinal))) {
                SendMessageW(control, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
                // Recorded as owned so that StaticMessage frees it on WM_DESTROY, provided it is
                // still the image shown.
                w->ownIcon = icon;
            }
        } else if (type == SS_BITMAP) {
            if (HBITMAP bitmap = LoadBitmapW(instance, MAKEINTRESOURCEW(item.title.ordinal))) {
                SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
                w->ownBitmap = bitmap;
            }
        }
    }
    return true;
}

// Looks at the control's own style bits only, not at those of its ancestors.
bool IsTabStop(HWND hwnd)
{
    const Window* w = FindQuiet(hwnd);
    return w != nullptr && (w->style & WS_TABSTOP) != 0 && (w->style & WS_VISIBLE) != 0 &&
           (w->style & WS_DISABLED) == 0;
}

HWND FirstTabStop(Window& dialog)
{
    for (HWND c : dialog.children)
        if (IsTabStop(c))
            return c;
    return nullptr;
}

// The tab stop after (or before) the control that has the focus, in template order, round the end.
HWND NextTabStop(const Window& dialog, bool forward)
{
    const std::vector<HWND>& order = dialog.children;
    const int count = static_cast<int>(order.size());
    if (count == 0)
        return nullptr;
    // Without a focus in the dialog the search starts just outside the list, so the first step
    // lands on the first control, or on the last when going back.
    int at = forward ? -1 : count;
    const HWND focus = GetFocus();
    // The focus may be in a window inside a control, which then counts as the control itself.
    for (int i = 0; i < count; ++i)
        if (order[static_cast<std::size_t>(i)] == focus || IsDescendant(order[static_cast<std::size_t>(i)], focus))
            at = i;
    for (int step = 1; step <= count; ++step) {
        // The second + count repairs the negative remainder: with 3 controls, one step back from 0
        // is (-1 + 3) % 3 = 2. The last step returns to the start, so a lone tab stop finds
        // itself.
        const int i = ((at + (forward ? step : -step)) % count + count) % count;
        if (IsTabStop(order[static_cast<std::size_t>(i)]))
            return order[static_cast<std::size_t>(i)];
    }
    return nullptr;
}

// The command of the left (first) or right (last) soft key of the dialog's menu bar; 0 without one.
UINT SoftKeyCommand(const Window& dialog, bool left)
{
    const Window* bar = FindQuiet(dialog.menuBar);
    if (bar == nullptr || (bar->style & WS_VISIBLE) == 0 || bar->menu.empty())
        return 0;
    // With a single entry, both keys give the same command.
    const MenuEntry& key = left ? bar->menu.front() : bar->menu.back();
    // A popup or separator has no command to run, and 0 sends DialogKey to its OK or Cancel
    // fallback.
    return key.popup || key.separator ? 0 : key.command;
}

HWND MakeDialog(HINSTANCE instance, const BYTE* t, HWND owner, DLGPROC proc)
{
    const std::size_t size = TemplateBound(t);
    TemplateHeader h;
    // The extended form starts with version 1 and the 0xFFFF signature; only the standard one is read.
    if (!ReadTemplateHeader(t, size, &h) || h.style == 0xFFFF0001u) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto state = std::make_unique<DialogState>();
    state->proc = proc;
    state->modal = true;
    if (h.hasFont) {
        state->face = FieldText(h.face);
        state->pointSize = h.pointSize;
    }
    view::DialogBaseUnits(state->face, state->pointSize, &state->baseX, &state->baseY);

    // The template's rectangle is the client area, so the caption's height is added on top of it.
    const RECT client = MapUnits(RECT{h.x, h.y, h.x + h.cx, h.y + h.cy}, state->baseX, state->baseY);
    // WS_CAPTION consists of two bits, and a border alone sets one of them; hence the comparison
    // with the full value.
    const int caption = (h.style & WS_CAPTION) == WS_CAPTION ? view::CaptionHeight() : 0;
    const int width = client.right - client.left;
    const int height = client.bottom - client.top + caption;
    POINT at{client.left, client.top};
    // On a desktop a dialog opens centred over the main window, which plays the screen.
    if ((h.style & DS_CENTER) != 0 || ((h.style & DS_ABSALIGN) == 0 && OnDesktop())) {
        // On a screen 240 wide, a dialog of 200 starts at 20. One of 300 would start at -30, and
        // the clamp keeps its top left corner on the screen.
        const RECT screen = ScreenRect();
        at = POINT{screen.left + std::max(0, (screen.right - screen.left - width) / 2),
                   screen.top + std::max(0, (screen.bottom - screen.top - height) / 2)};
    } else if ((h.style & DS_ABSALIGN) == 0) {
        // Without DS_ABSALIGN the position counts from the owner's corner; with no owner it is
        // used as it is.
        if (Window* o = FindQuiet(owner)) {
            at.x += o->rect.left;
            at.y += o->rect.top;
        }
    }
    const std::u16string title = h.title.isOrdinal ? std::u16string() : FieldText(h.title);
    // Taken before the state moves into the window, which owns it from then on; raw is good only
    // while the dialog exists.
    DialogState* raw = state.get();
    // Created hidden even if the template says visible, so the controls and WM_INITDIALOG are done
    // before the modal loop shows it.
    const HWND dialog = CreateWindowRecord(
        h.exStyle, u"#32770", title.c_str(), (h.style | WS_POPUP) & ~(WS_CHILD | WS_VISIBLE), at.x, at.y, width,
        height, owner, nullptr, instance, nullptr, [&](Window& w) { w.dialog = std::move(state); });
    if (dialog == nullptr)
        return nullptr;
    view::DialogFont(*FindQuiet(dialog), raw->face, raw->pointSize);

    // ReadTemplateItem moves the offset on, so the items have to be read in order.
    std::size_t offset = h.itemsOffset;
    for (WORD i = 0; i < h.cdit; ++i) {
        TemplateItem item;
        if (!ReadTemplateItem(t, size, &offset, &item) || !MakeControl(dialog, instance, item, *raw)) {
            // Destroyed first, so that nothing the destruction does can replace the error set
            // next.
            DestroyWindow(dialog);
            SetLastError(ERROR_INVALID_DATA);
            return nullptr;
        }
    }
    return dialog;
}

}  // namespace

// Runs the dialog's procedure first and falls back to the default handling only when that returns
// 0.
LRESULT DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = Find(hwnd);
    if (w == nullptr || !w->dialog)
        return DefWindowProcW(hwnd, message, wParam, lParam);
    const DLGPROC proc = w->dialog->proc;
    const INT_PTR handled = proc != nullptr ? proc(hwnd, message, wParam, lParam) : FALSE;
    // Looked up again, as the procedure may have destroyed its own window.
    w = FindQuiet(hwnd);
    // The raw answer to WM_INITDIALOG has to get through, because DialogBoxIndirectParamW decides
    // by it whether to set the focus.
    if (message == WM_INITDIALOG || w == nullptr || !w->dialog)
        return handled;
    if (handled != 0)
        return 0;
    if (message == WM_CLOSE) {
        // A dialog closes as if its Cancel button were pressed, which its procedure may ignore.
        const HWND cancel = GetDlgItem(hwnd, IDCANCEL);
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// The dialog manager's keys: Tab and Shift+Tab move the focus between the tab stops, Enter is OK and
// Escape is Cancel (the left and the right soft key where the dialog has them).
bool DialogKey(const MSG& msg, bool shift)
{
    if (msg.message != WM_KEYDOWN || (msg.wParam != VK_TAB && msg.wParam != VK_RETURN && msg.wParam != VK_ESCAPE))
        return false;
    // The focus is usually in a control, so the dialog is found from the top-level window. One
    // that has ended or is disabled takes no more keys.
    Window* dialog = TopLevelOf(FindQuiet(msg.hwnd));
    if (dialog == nullptr || !dialog->dialog || !dialog->dialog->modal || dialog->dialog->ended ||
        !IsEffectivelyEnabled(*dialog))
        return false;
    const HWND hwnd = dialog->handle;
    if (msg.wParam == VK_TAB) {
        if (const HWND next = NextTabStop(*dialog, !shift))
            SetFocus(next);
        // Tab is used up even when there is no tab stop to go to.
        return true;
    }
    const bool ok = msg.wParam == VK_RETURN;
    if (const UINT command = SoftKeyCommand(*dialog, ok)) {
        MenuCommand(dialog->menuBar, command);
    } else if (ok) {
        SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDOK)));
    } else {
        // DialogProc turns this into a posted IDCANCEL command, unless the dialog's procedure
        // handles WM_CLOSE itself.
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
    }
    return true;
}

}  // namespace layer

using namespace layer;

// Returns only when the dialog is over: -1 if it could not be made, otherwise the result given to
// EndDialog, or 0 if the window was destroyed on the way.
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner, DLGPROC dialogProc,
                                LPARAM param)
{
    EnsureReady();
    if (!OnUiThread() || dialogTemplate == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    Window* ownerWindow = nullptr;
    // A control may be passed as owner; its top-level window is then the one disabled. A handle
    // that is not a window fails the call.
    if (owner != nullptr && (ownerWindow = TopLevelOf(Find(owner))) == nullptr)
        return -1;
    const HWND top = ownerWindow != nullptr ? ownerWindow->handle : nullptr;
    const HWND dialog = MakeDialog(instance, reinterpret_cast<const BYTE*>(dialogTemplate), top, dialogProc);
    if (dialog == nullptr)
        return -1;

    Window* d = FindQuiet(dialog);
    const HWND firstTab = FirstTabStop(*d);
    const LRESULT focus = SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTab), param);
    // A nonzero answer accepts the default focus; zero means the procedure has placed it. The
    // control may also have been destroyed meanwhile.
    if (focus != 0 && FindQuiet(firstTab) != nullptr)
        SetFocus(firstTab);

    // Remembers whether the owner was enabled, so an owner that was already disabled stays so
    // afterwards.
    const bool disableOwner = top != nullptr && IsWindowEnabled(top);
    if (disableOwner)
        EnableWindow(top, FALSE);
    for (;;) {
        d = FindQuiet(dialog);
        // Tested before showing, so a dialog ended during WM_INITDIALOG never appears.
        if (d == nullptr || d->dialog->ended)
            break;
        if ((d->style & WS_VISIBLE) == 0)
            ShowWindow(dialog, SW_SHOW);
        if (!PumpOnce(true))
            break;  // WM_QUIT ends the dialog and stays pending for the outer loop
    }
    d = FindQuiet(dialog);
    const INT_PTR result = d != nullptr ? d->dialog->result : 0;
    // Enabled before the dialog is destroyed, so the owner can take input again by the time it is
    // activated below.
    if (disableOwner && IsWindow(top))
        EnableWindow(top, TRUE);
    if (d != nullptr)
        DestroyWindow(dialog);
    if (Window* o = FindQuiet(top))
        Activate(o);
    return result;
}

// Only marks the dialog; the window lives on until the modal loop sees the mark, so a handler may
// go on using it after this call.
BOOL EndDialog(HWND dialog, INT_PTR result)
{
    Window* w = Find(dialog);
    if (w == nullptr || !w->dialog)
        return FALSE;
    w->dialog->ended = true;
    w->dialog->result = result;
    // The loop may be waiting for a message and would otherwise not notice the mark until the next
    // one.
    view::Wake();
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id)
{
    Window* w = Find(dialog);
    if (w == nullptr)
        return nullptr;
    // Only the low 16 bits count, so -1 looks for 0xFFFF. The search covers direct children, and
    // the first match wins among duplicates.
    const int wanted = id & 0xFFFF;
    for (HWND c : w->children) {
        Window* control = FindQuiet(c);
        if (control != nullptr && control->id == wanted)
            return c;
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text)
{
    HWND control = GetDlgItem(dialog, id);
    return control != nullptr && SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int cch)
{
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) {
        // The caller gets an empty string even when the control does not exist.
        if (buffer != nullptr && cch > 0)
            buffer[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(control, buffer, cch));
}

// A missing control gives 0, which cannot be told from a 0 answered by the control.
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND control = GetDlgItem(dialog, id);
    return control != nullptr ? SendMessageW(control, message, wParam, lParam) : 0;
}

// Converts in place with the base units the dialog was built with, so the result lines up with its
// controls.
BOOL MapDialogRect(HWND dialog, LPRECT rect)
{
    Window* w = Find(dialog);
    if (w == nullptr || !w->dialog || rect == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = MapUnits(*rect, w->dialog->baseX, w->dialog->baseY);
    return TRUE;
}
