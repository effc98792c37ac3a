// SPDX-License-Identifier: GPL-3.0-or-later
// The message loop over the kernel's posted-message queue, paint messages and keyboard state.
#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/kernel/handle_table.h"
#include "platform/kernel/message_queue.h"
#include "platform/resource.h"
#include "platform/user/layer.h"
#include "platform/user/view.h"

namespace layer {
namespace {

// Runs the UI thread's message loop: posted messages come first, then a pending quit, then paint
// messages, and when none of these is there the loop turns to window-system events. GetMessageW
// and PumpOnce share one Loop record, which also holds the modifier keys that GetKeyState answers
// from. Invalidate just grows a rectangle on the window; NextInvalid finds that window later and
// the loop makes WM_PAINT from it, so many small invalidations can cost one paint.
constexpr std::chrono::milliseconds kInputLookInterval{50};

struct Loop {
    std::chrono::steady_clock::time_point eventsTakenAt;
    bool quit = false;
    WPARAM quitCode = 0;
    // Modifier bits of the last key message taken from the queue, so a handler sees the keys as
    // they were at that press, not as they are now.
    LPARAM keyState = 0;
};

Loop& L()
{
    static Loop loop;
    return loop;
}

bool IsKeyMessage(UINT message)
{
    return message == WM_KEYDOWN || message == WM_KEYUP;
}

void NoteMessage(const MSG& msg)
{
    if (IsKeyMessage(msg.message))
        L().keyState = (msg.lParam >> 16) & 0xFF;
}

bool InFilter(UINT message, UINT filterMin, UINT filterMax)
{
    return (filterMin == 0 && filterMax == 0) || (message >= filterMin && message <= filterMax);
}

// The window system's events are otherwise taken only when no posted message waits: behind a long
// queue (a burst of photos) a click on Quit or Stop would wait for all of it.
void LookAtInputNowAndThen(Loop& loop)
{
    const auto now = std::chrono::steady_clock::now();
    if (now - loop.eventsTakenAt < kInputLookInterval)
        return;
    loop.eventsTakenAt = now;
    view::ProcessEvents(false);
}

bool Paints(const Window& w)
{
    return w.kind == Kind::Custom || w.kind == Kind::Dialog;
}

}  // namespace

void PostKey(HWND hwnd, UINT message, int virtualKey, bool control, bool shift, bool alt)
{
    LPARAM state = (control ? KeyControl : 0) | (shift ? KeyShift : 0) | (alt ? KeyAlt : 0);
    // Bits 16 to 23 carry the modifiers, where NoteMessage and PumpOnce read them back; the low 1
    // is the repeat count. A key-up without modifiers becomes 0xC0000001.
    LPARAM lParam = 1 | (state << 16) | (alt ? (LPARAM{1} << 29) : 0);
    if (message == WM_KEYUP)
        lParam |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
    PostMessageW(hwnd, message, static_cast<WPARAM>(virtualKey), lParam);
}

bool PumpOnce(bool wait)
{
    view::CollectGarbage();
    CloseWindowsOnQuitSignal();
    Loop& loop = L();
    MSG msg;
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // The flag stays set here, unlike in GetMessageW, so an outer loop ends too once a
            // nested one has seen the quit.
            loop.quit = true;
            loop.quitCode = msg.wParam;
            return false;
        }
        NoteMessage(msg);
        if (!DialogKey(msg, ((msg.lParam >> 16) & KeyShift) != 0))
            DispatchMessageW(&msg);
        return !loop.quit;
    }
    if (loop.quit)
        return false;
    if (HWND invalid = NextInvalid(nullptr)) {
        SendMessageW(invalid, WM_PAINT, 0, 0);
        return true;
    }
    view::ProcessEvents(wait);
    return !loop.quit;
}

void Invalidate(Window& w, const RECT* rect, bool erase)
{
    if (!Paints(w)) {
        view::Repaint(w, rect);
        return;
    }
    // Clipped to the client area, then widened to the box around what was already invalid: in a
    // 240 by 320 client area {200,300,260,340} becomes {200,300,240,320}, and with {0,0,10,10}
    // pending the result is {0,0,240,320}.
    RECT r{0, 0, ClientWidth(w), ClientHeight(w)};
    if (rect != nullptr) {
        r.left = std::max(r.left, rect->left);
        r.top = std::max(r.top, rect->top);
        r.right = std::min(r.right, rect->right);
        r.bottom = std::min(r.bottom, rect->bottom);
    }
    if (r.left >= r.right || r.top >= r.bottom)
        return;
    if (w.invalid) {
        r.left = std::min(r.left, w.invalidRect.left);
        r.top = std::min(r.top, w.invalidRect.top);
        r.right = std::max(r.right, w.invalidRect.right);
        r.bottom = std::max(r.bottom, w.invalidRect.bottom);
    }
    w.invalidRect = r;
    w.invalid = true;
    // One request to erase holds until BeginPaint, even if later calls ask for none.
    w.erase = w.erase || erase;
}

HWND NextInvalid(HWND filter)
{
    for (HWND hwnd : AllWindows()) {
        Window* w = FindQuiet(hwnd);
        if (w != nullptr && w->invalid && !w->destroying && IsShown(*w) && (filter == nullptr || filter == hwnd))
            return hwnd;
    }
    return nullptr;
}

}  // namespace layer

using namespace layer;

BOOL GetMessageW(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    if (msg == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    EnsureReady();
    if (!OnUiThread()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return -1;
    }
    Loop& loop = L();
    for (;;) {
        view::CollectGarbage();
        CloseWindowsOnQuitSignal();
        LookAtInputNowAndThen(loop);
        if (PeekMessageW(msg, hwnd, filterMin, filterMax, PM_REMOVE)) {
            NoteMessage(*msg);
            return msg->message == WM_QUIT ? FALSE : TRUE;
        }
        if (loop.quit) {
            // Cleared as it is delivered, so the program can run another loop later. The quit
            // ignores the filters but waits until no matching posted message is left.
            loop.quit = false;
            *msg = MSG{nullptr, WM_QUIT, loop.quitCode, 0};
            return FALSE;
        }
        if (InFilter(WM_PAINT, filterMin, filterMax)) {
            // The invalid flag is not cleared here but in BeginPaint; until then the same window
            // can be offered again.
            if (HWND invalid = NextInvalid(hwnd)) {
                *msg = MSG{invalid, WM_PAINT, 0, 0};
                return TRUE;
            }
        }
        view::ProcessEvents(true);
    }
}

BOOL TranslateMessage(const MSG* msg)
{
    return msg != nullptr && IsKeyMessage(msg->message) ? TRUE : FALSE;
}

LRESULT DispatchMessageW(const MSG* msg)
{
    if (msg == nullptr || msg->hwnd == nullptr)
        return 0;
    // A message can outlast its window in the queue; it then goes to DropNotification instead of a
    // window procedure.
    if (FindQuiet(msg->hwnd) == nullptr) {
        DropNotification(*msg);
        return 0;
    }
    return SendMessageW(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode)
{
    // Nothing is queued: the flag lets messages already posted go first, and a second call
    // replaces the exit code.
    L().quit = true;
    L().quitCode = static_cast<WPARAM>(exitCode);
}

SHORT GetKeyState(int virtualKey)
{
    const LPARAM state = L().keyState;
    const bool down = (virtualKey == VK_CONTROL && (state & KeyControl) != 0) ||
                      (virtualKey == VK_SHIFT && (state & KeyShift) != 0) ||
                      (virtualKey == VK_MENU && (state & KeyAlt) != 0);
    return down ? static_cast<SHORT>(0x8000) : 0;
}

BOOL InvalidateRect(HWND hwnd, LPCRECT rect, BOOL erase)
{
    Window* w = Find(hwnd);
    if (w == nullptr)
        return FALSE;
    Invalidate(*w, rect, erase != FALSE);
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL)
{
    Window* w = Find(hwnd);
    if (w == nullptr)
        return FALSE;
    if (rect != nullptr)
        *rect = w->invalid ? w->invalidRect : RECT{0, 0, 0, 0};
    return w->invalid ? TRUE : FALSE;
}
