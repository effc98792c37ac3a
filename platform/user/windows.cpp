// SPDX-License-Identifier: GPL-3.0-or-later
// Window classes, the window table and the calls on windows themselves.
#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/user/layer.h"
#include "platform/user/view.h"

namespace layer {
namespace {

// Keeps windows as records in one table that belongs to the UI thread, and carries out the window
// calls on them. A call looks up the handle, changes the record, has view show it and, where a
// message is due, sends it straight to the window's procedure. A procedure may destroy windows, so
// code that still needs a record after a send looks the handle up again. EnsureReady has to run
// first: until then no thread counts as the UI thread and lookups by handle find nothing.
struct Table {
    std::map<std::uintptr_t, std::unique_ptr<Window>> windows;
    // Starts at 1 because id 0 would make a null handle. Ids only count up, so a handle kept after
    // its window is gone does not find a newer one.
    std::uintptr_t nextId = 1;
    std::vector<std::shared_ptr<WindowClass>> classes;  // registered by the program
    std::vector<std::shared_ptr<WindowClass>> builtIn;
    ATOM nextAtom = 0xC000;
    HWND active = nullptr;
    HWND focus = nullptr;
    std::thread::id uiThread;
    std::atomic<bool> ready{false};  // other threads ask whether they are the UI thread
    int callbacks = 0;
};

Table& T()
{
    static Table* table = new Table;  // outlives static destruction: detached threads may still ask
    return *table;
}

// Handles are ids shifted left, so that their lowest bits are free for the callers' flags.
std::uintptr_t IdOf(HWND hwnd)
{
    // Drops the four flag bits: id 5 is handle 0x50, and 0x53 also gives 5, which is why FindQuiet
    // compares the whole handle afterwards.
    return reinterpret_cast<std::uintptr_t>(hwnd) >> 4;
}

HWND MakeHandle(std::uintptr_t id)
{
    return reinterpret_cast<HWND>(id << 4);
}

void AddBuiltIn(LPCWSTR name, Kind kind, WNDPROC proc)
{
    auto c = std::make_shared<WindowClass>();
    c->name = name;
    c->kind = kind;
    c->proc = proc;
    c->background = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    T().builtIn.push_back(std::move(c));
}

void MakeBuiltIns()
{
    // FindClass comes here on each lookup, so a filled list must end the call or the classes would
    // be added again.
    if (!T().builtIn.empty())
        return;
    AddBuiltIn(u"button", Kind::Button, ControlProc);
    AddBuiltIn(u"static", Kind::Static, ControlProc);
    AddBuiltIn(u"edit", Kind::Edit, ControlProc);
    AddBuiltIn(u"listbox", Kind::ListBox, ControlProc);
    AddBuiltIn(u"combobox", Kind::ComboBox, ControlProc);
    AddBuiltIn(u"scrollbar", Kind::ScrollBar, ControlProc);
    AddBuiltIn(PROGRESS_CLASSW, Kind::Progress, ControlProc);
    AddBuiltIn(WC_TREEVIEWW, Kind::Tree, ControlProc);
    AddBuiltIn(WC_LISTVIEWW, Kind::ListView, ControlProc);
    AddBuiltIn(u"#32770", Kind::Dialog, DialogProc);
    AddBuiltIn(u"menu_worker", Kind::MenuBar, DefWindowProcW);
}

}  // namespace

void EnsureReady()
{
    Table& t = T();
    if (t.ready)
        return;
    // The thread that gets here first becomes the UI thread for good. Its id is stored before
    // ready is set, because other threads read ready first and the id only once ready is true.
    t.uiThread = std::this_thread::get_id();
    t.ready = true;
    view::EnsureApplication();
    MakeBuiltIns();
    WatchQuitSignals();
}

bool OnUiThread()
{
    return T().ready && std::this_thread::get_id() == T().uiThread;
}

// Leaves the last error alone, for checks where a missing window is an ordinary answer. On other
// threads it returns null before touching the table, which has no lock.
Window* FindQuiet(HWND hwnd)
{
    if (hwnd == nullptr || !OnUiThread())
        return nullptr;
    auto& windows = T().windows;
    auto it = windows.find(IdOf(hwnd));
    if (it == windows.end() || it->second->handle != hwnd)
        return nullptr;
    return it->second.get();
}

Window* Find(HWND hwnd)
{
    Window* w = FindQuiet(hwnd);
    if (w == nullptr)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return w;
}

// Hands out a copy of the handles, so the caller may destroy windows while going through them;
// each handle needs a fresh lookup before use.
std::vector<HWND> AllWindows()
{
    std::vector<HWND> all;
    for (auto& [id, w] : T().windows)
        all.push_back(w->handle);
    return all;
}

// The reference stays good while the table grows, since the map holds pointers to the records. It
// ends with FreeWindow.
Window& NewWindow()
{
    Table& t = T();
    const std::uintptr_t id = t.nextId++;
    auto w = std::make_unique<Window>();
    w->handle = MakeHandle(id);
    Window& ref = *w;
    t.windows.emplace(id, std::move(w));
    return ref;
}

void FreeWindow(HWND hwnd)
{
    T().windows.erase(IdOf(hwnd));
}

// Follows parent links only while the window is a child; an owned window is its own top level.
// Null when a parent on the way is gone.
Window* TopLevelOf(Window* w)
{
    while (w != nullptr && w->child)
        w = FindQuiet(w->parent);
    return w;
}

// A window counts as its own descendant. The walk ends at the top-level window, so an owned window
// is not a descendant of its owner.
bool IsDescendant(HWND ancestor, HWND hwnd)
{
    for (Window* w = FindQuiet(hwnd); w != nullptr; w = w->child ? FindQuiet(w->parent) : nullptr) {
        if (w->handle == ancestor)
            return true;
    }
    return false;
}

// One hidden window on the way up hides everything below it. The owner of a top-level window is
// not asked.
bool IsShown(const Window& w)
{
    const Window* p = &w;
    while (p != nullptr) {
        if ((p->style & WS_VISIBLE) == 0)
            return false;
        p = p->child ? FindQuiet(p->parent) : nullptr;
    }
    return true;
}

// Differs from IsWindowEnabled, which looks at the window's own bit alone: here a disabled parent
// disables its children too.
bool IsEffectivelyEnabled(const Window& w)
{
    const Window* p = &w;
    while (p != nullptr) {
        if ((p->style & WS_DISABLED) != 0)
            return false;
        p = p->child ? FindQuiet(p->parent) : nullptr;
    }
    return true;
}

int ClientWidth(const Window& w)
{
    return std::max<LONG>(0, w.rect.right - w.rect.left);
}

int ClientHeight(const Window& w)
{
    return std::max<LONG>(0, w.rect.bottom - w.rect.top - w.captionHeight);
}

// A menu bar takes room above the client area only while it is visible and marked as on top;
// otherwise it counts as 0.
int TopMenuHeight(const Window& w)
{
    const Window* bar = FindQuiet(w.menuBar);
    return bar != nullptr && bar->menuOnTop && (bar->style & WS_VISIBLE) != 0 ? bar->rect.bottom - bar->rect.top : 0;
}

// Child rectangles are relative to the parent's client area, so the origins add up along the
// chain. A top-level window at 100, 50 with a caption of 20 and no top menu starts its client area
// at 100, 70; a child at 5, 10 in it starts at 105, 80.
POINT ClientOrigin(const Window& w)
{
    if (!w.child)
        return POINT{w.rect.left, w.rect.top + w.captionHeight + TopMenuHeight(w)};
    const Window* parent = FindQuiet(w.parent);
    POINT origin = parent != nullptr ? ClientOrigin(*parent) : POINT{0, 0};
    return POINT{origin.x + w.rect.left, origin.y + w.rect.top};
}

std::shared_ptr<WindowClass> FindClass(LPCWSTR name)
{
    if (name == nullptr)
        return nullptr;
    MakeBuiltIns();
    // A class may be named by its atom in place of a string pointer: a value with nothing above
    // its low 16 bits is taken as the atom and never read as text.
    const bool byAtom = (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0;
    for (auto* list : {&T().classes, &T().builtIn}) {
        for (auto& c : *list) {
            if (byAtom ? c->atom == static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name))
                       : _wcsicmp(c->name.c_str(), name) == 0)
                return c;
        }
    }
    return nullptr;
}

void SetRect(Window& w, const RECT& rect, bool forceSize)
{
    const HWND hwnd = w.handle;
    // Has to be worked out before w.rect is overwritten below.
    const bool resized = rect.right - rect.left != w.rect.right - w.rect.left ||
                         rect.bottom - rect.top != w.rect.bottom - w.rect.top;
    w.rect = rect;
    // An inverted rectangle collapses to zero size at its left or top edge, so stored rectangles
    // never have a negative width or height.
    if (w.rect.right < w.rect.left)
        w.rect.right = w.rect.left;
    if (w.rect.bottom < w.rect.top)
        w.rect.bottom = w.rect.top;
    view::Geometry(w);
    if (w.menuBar != nullptr)
        PlaceMenuBar(w);
    ScreenWindowChanged(w);
    // A plain move stops here; WM_SIZE is sent for a new size or when the caller forces it.
    if (!resized && !forceSize)
        return;
    if (resized)
        Invalidate(w, nullptr, true);
    // Comes last because the procedure may destroy the window, after which w is gone. A client
    // area of 240 by 268 travels as 0x010C00F0, width in the low half.
    SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(ClientWidth(w), ClientHeight(w)));
}

HWND ActiveWindow()
{
    // The stored handle may outlive its window; it is cleared here on the next question.
    if (FindQuiet(T().active) == nullptr)
        T().active = nullptr;
    return T().active;
}

void Activate(Window* w, bool raise)
{
    w = TopLevelOf(w);
    if (w == nullptr || w->kind == Kind::MenuBar)
        return;
    const HWND old = ActiveWindow();
    if (old == w->handle)
        return;
    const HWND now = w->handle;
    // Set before any message goes out, so a handler that asks for the active window already gets
    // the new one.
    T().active = now;
    if (old != nullptr)
        SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(now));
    // The handler of the window losing activation may have destroyed the new one.
    if (Window* again = FindQuiet(now)) {
        if (raise)
            view::Raise(*again);
        SendMessageW(now, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(old));
    }
}

// Only records the focus; unlike SetFocus it sends no messages and does not call view.
void NoteFocus(HWND hwnd)
{
    T().focus = hwnd;
}

std::u16string Text(LPCWSTR s)
{
    return s != nullptr ? std::u16string(s) : std::u16string();
}

// cch counts the terminating zero, the result does not: ten characters into a buffer of 4 copy 3,
// put the zero at index 3 and return 3.
LRESULT CopyOut(const std::u16string& text, LPWSTR buffer, WPARAM cch)
{
    if (buffer == nullptr || cch == 0)
        return 0;
    const std::size_t n = std::min<std::size_t>(text.size(), cch - 1);
    std::copy_n(text.begin(), n, buffer);
    buffer[n] = 0;
    return static_cast<LRESULT>(n);
}

// Scopes may nest, so this is a count and not a flag; the depth is back at 0 when the outermost
// one ends.
CallbackScope::CallbackScope()
{
    ++T().callbacks;
}

CallbackScope::~CallbackScope()
{
    --T().callbacks;
}

int CallbackDepth()
{
    return T().callbacks;
}

HWND CreateWindowRecord(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                        int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param,
                        const std::function<void(Window&)>& setup)
{
    EnsureReady();
    if (!OnUiThread()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    std::shared_ptr<WindowClass> cls = FindClass(className);
    if (cls == nullptr) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    Window* parentWindow = nullptr;
    // Find has already set the last error here.
    if (parent != nullptr && (parentWindow = Find(parent)) == nullptr)
        return nullptr;
    const bool child = (style & WS_CHILD) != 0;
    if (child && parentWindow == nullptr) {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    // An owner is always stored as a top-level window, even when the caller named one of its
    // children.
    if (!child && parentWindow != nullptr)
        parentWindow = TopLevelOf(parentWindow);

    // From here on the record is in the table. The setup callback runs before the widget exists
    // and before WM_CREATE, so the window's procedure finds what it filled in.
    Window& w = NewWindow();
    const HWND hwnd = w.handle;
    w.cls = cls;
    w.kind = cls->kind;
    w.proc = cls->proc;
    w.child = child;
    w.parent = parentWindow != nullptr ? parentWindow->handle : nullptr;
    // For a child the menu argument carries the control's id, of which the low 16 bits are kept.
    w.id = child ? static_cast<int>(reinterpret_cast<std::uintptr_t>(menu) & 0xFFFFu) : 0;
    // Visibility is held back until WM_CREATE has succeeded. With the bit already set, ShowWindow
    // below would see no change and skip showing the window.
    w.style = style & ~WS_VISIBLE;
    w.exStyle = exStyle;
    w.text = Text(windowName);
    w.icon = cls->icon;
    if (child) {
        w.rect = RECT{x == CW_USEDEFAULT ? 0 : x, y == CW_USEDEFAULT ? 0 : y, 0, 0};
        w.rect.right = w.rect.left + std::max(0, width == CW_USEDEFAULT ? 0 : width);
        w.rect.bottom = w.rect.top + std::max(0, height == CW_USEDEFAULT ? 0 : height);
    } else {
        const RECT fallback = DefaultRect();
        // x alone decides whether the place is the default one, and width alone the size; y and
        // height are then ignored.
        const bool defaultPlace = x == CW_USEDEFAULT;
        const bool defaultSize = width == CW_USEDEFAULT;
        w.rect.left = defaultPlace ? fallback.left : x;
        w.rect.top = defaultPlace ? fallback.top : y;
        w.rect.right = w.rect.left + (defaultSize ? fallback.right - fallback.left : std::max(0, width));
        w.rect.bottom = w.rect.top + (defaultSize ? fallback.bottom - fallback.top : std::max(0, height));
        w.systemPlaced = defaultPlace;
        if ((style & WS_CAPTION) == WS_CAPTION)
            w.captionHeight = view::CaptionHeight();
        w.captionOk = (exStyle & WS_EX_CAPTIONOKBTN) != 0;
    }
    if (setup)
        setup(w);
    if (parentWindow != nullptr && child)
        parentWindow->children.push_back(hwnd);
    // Keeps UnregisterClassW from removing the class while windows use it; DestroyWindow takes the
    // count back.
    ++cls->windows;
    view::Create(w);
    Invalidate(w, nullptr, true);

    // Position and size are the resolved ones, with defaults filled in, while style is the
    // caller's own and may still hold WS_VISIBLE.
    CREATESTRUCTW cs{param,
                     instance,
                     menu,
                     w.parent,
                     static_cast<int>(w.rect.bottom - w.rect.top),
                     static_cast<int>(w.rect.right - w.rect.left),
                     static_cast<int>(w.rect.top),
                     static_cast<int>(w.rect.left),
                     static_cast<LONG>(style),
                     windowName,
                     className,
                     exStyle};
    const LRESULT created = SendMessageW(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
    // The procedure may have destroyed the window during WM_CREATE.
    if (FindQuiet(hwnd) == nullptr)
        return nullptr;
    // A procedure refuses creation with -1; the window then goes through the full DestroyWindow,
    // WM_DESTROY included.
    if (created == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if ((style & WS_VISIBLE) != 0)
        ShowWindow(hwnd, SW_SHOW);
    if (Window* again = FindQuiet(hwnd); again != nullptr && !child && again->kind == Kind::Custom)
        StartListening(*again);
    // Showing the window sends messages too, so it may be gone by now.
    return FindQuiet(hwnd) != nullptr ? hwnd : nullptr;
}

}  // namespace layer

using namespace layer;

ATOM RegisterClassW(const WNDCLASSW* wc)
{
    EnsureReady();
    // A new class needs a real name; an atom in its place is refused.
    if (wc == nullptr || wc->lpszClassName == nullptr || wc->lpfnWndProc == nullptr ||
        (reinterpret_cast<std::uintptr_t>(wc->lpszClassName) >> 16) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // The search covers the built-in classes and ignores case, so a program cannot register its
    // own "Button".
    if (FindClass(wc->lpszClassName) != nullptr) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_shared<WindowClass>();
    c->name = wc->lpszClassName;
    c->atom = T().nextAtom++;
    c->proc = wc->lpfnWndProc;
    c->style = wc->style;
    c->background = wc->hbrBackground;
    c->icon = wc->hIcon;
    c->instance = wc->hInstance;
    T().classes.push_back(c);
    return c->atom;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE)
{
    // Only the program's classes are searched, so naming a built-in one ends in
    // ERROR_CANNOT_FIND_WND_CLASS.
    auto& classes = T().classes;
    for (auto it = classes.begin(); it != classes.end(); ++it) {
        const bool byAtom = (reinterpret_cast<std::uintptr_t>(className) >> 16) == 0;
        if (className != nullptr &&
            (byAtom ? (*it)->atom == static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(className))
                    : _wcsicmp((*it)->name.c_str(), className) == 0)) {
            if ((*it)->windows > 0) {
                SetLastError(ERROR_ACCESS_DENIED);
                return FALSE;
            }
            classes.erase(it);
            return TRUE;
        }
    }
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return FALSE;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    return CreateWindowRecord(exStyle, className, windowName, style, x, y, width, height, parent, menu,
                              instance, param, nullptr);
}

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = Find(hwnd);
    if (w == nullptr)
        return 0;
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(hwnd);
        return 0;
    case WM_SETTEXT:
        w->text = Text(reinterpret_cast<LPCWSTR>(lParam));
        view::Text(*w);
        return TRUE;
    case WM_GETTEXT:
        return CopyOut(w->text, reinterpret_cast<LPWSTR>(lParam), wParam);
    case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(w->text.size());
    case WM_PAINT: {
        PAINTSTRUCT ps;
        if (BeginPaint(hwnd, &ps) != nullptr)
            EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        const HBRUSH brush = w->cls->background;
        // Without a class brush nothing is filled, and 0 tells the sender that the background was
        // not erased.
        if (brush == nullptr)
            return 0;
        RECT all{0, 0, ClientWidth(*w), ClientHeight(*w)};
        FillRect(reinterpret_cast<HDC>(wParam), &all, brush);
        return 1;
    }
    default:
        return 0;
    }
}

BOOL DestroyWindow(HWND hwnd)
{
    Window* w = Find(hwnd);
    if (w == nullptr)
        return FALSE;
    // Ends the recursion when a handler calls DestroyWindow again for a window already on its way
    // out.
    if (w->destroying)
        return TRUE;
    // A remote window is only a table entry here: no messages, no widget and no class count to
    // undo.
    if (w->kind == Kind::Remote) {
        FreeWindow(hwnd);
        return TRUE;
    }
    w->destroying = true;
    // Noted now, because the active window is cleared further down and the owner's activation at
    // the end depends on it.
    const bool wasActive = ActiveWindow() == hwnd;
    const HWND owner = w->child ? nullptr : w->parent;

    // Owned windows go first. Destroying one may take others of the list along, hence the lookup
    // for each handle.
    for (HWND other : AllWindows()) {
        Window* o = FindQuiet(other);
        if (o != nullptr && !o->child && o->parent == hwnd)
            DestroyWindow(other);
    }
    if ((w = FindQuiet(hwnd)) == nullptr)
        return TRUE;
    if (w->dialog)
        w->dialog->ended = true;
    if ((w->style & WS_VISIBLE) != 0) {
        w->style &= ~WS_VISIBLE;
        view::Visibility(*w);
    }
    if (wasActive)
        T().active = nullptr;

    // Sent while the children still exist, so the handler can still read its controls.
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
    if ((w = FindQuiet(hwnd)) == nullptr)
        return TRUE;
    // A copy, because each child removes itself from w->children as it is destroyed.
    const std::vector<HWND> children = w->children;
    for (HWND c : children)
        DestroyWindow(c);
    DropWatch(hwnd);
    KillWindowTimers(hwnd);
    StopListening(hwnd);

    if ((w = FindQuiet(hwnd)) == nullptr)
        return TRUE;
    if (Window* parent = FindQuiet(w->parent)) {
        auto& list = parent->children;
        list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
        if (parent->menuBar == hwnd) {
            parent->menuBar = nullptr;
            view::Geometry(*parent);
        }
    }
    // Needs the record still in the table, since IsDescendant looks the window up.
    if (T().focus != nullptr && IsDescendant(hwnd, T().focus))
        T().focus = nullptr;
    --w->cls->windows;
    view::Destroy(*w);
    FreeWindow(hwnd);
    // The owner is activated only once the window is out of the table, so it gets no WM_ACTIVATE
    // for losing activation.
    if (wasActive && owner != nullptr)
        Activate(FindQuiet(owner));
    return TRUE;
}

BOOL IsWindow(HWND hwnd)
{
    return FindQuiet(hwnd) != nullptr ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect)
{
    Window* w = Find(hwnd);
    if (w == nullptr || rect == nullptr)
        return FALSE;
    if (!w->child) {
        *rect = w->rect;
        return TRUE;
    }
    const Window* parent = FindQuiet(w->parent);
    const POINT origin = parent != nullptr ? ClientOrigin(*parent) : POINT{0, 0};
    *rect = RECT{origin.x + w->rect.left, origin.y + w->rect.top, origin.x + w->rect.right,
                 origin.y + w->rect.bottom};
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect)
{
    Window* w = Find(hwnd);
    if (w == nullptr || rect == nullptr)
        return FALSE;
    *rect = RECT{0, 0, ClientWidth(*w), ClientHeight(*w)};
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    Window* w = Find(hwnd);
    if (w == nullptr)
        return FALSE;
    // Once a top-level window has been moved to another position, placed stays set through later
    // calls.
    w->placed = w->placed || (!w->child && (x != w->rect.left || y != w->rect.top));
    SetRect(*w, RECT{x, y, x + std::max(0, width), y + std::max(0, height)}, false);
    // WM_SIZE may have destroyed the window inside SetRect.
    if (repaint)
        if (Window* again = FindQuiet(hwnd))
            Invalidate(*again, nullptr, true);
    return TRUE;
}

BOOL ShowWindow(HWND hwnd, int command)
{
    Window* w = Find(hwnd);
    if (w == nullptr)
        return FALSE;
    // The result is the earlier visibility, not success: showing a hidden window returns FALSE.
    const bool was = (w->style & WS_VISIBLE) != 0;
    const bool show = command != SW_HIDE;
    if (!w->child && command == SW_SHOWMAXIMIZED)
        w->maximized = true;
    if (show == was) {
        // The window is visible already, so view is called only for a request to maximise.
        if (show && w->maximized && command == SW_SHOWMAXIMIZED)
            view::Visibility(*w);
        if (show && !w->child && command != SW_SHOWNA)
            Activate(w);
        return was ? TRUE : FALSE;
    }
    if (show)
        w->style |= WS_VISIBLE;
    else
        w->style &= ~WS_VISIBLE;
    view::Visibility(*w);
    if (show) {
        Invalidate(*w, nullptr, true);
        if (!w->child && command != SW_SHOWNA)
            Activate(w);
    } else if (!w->child && ActiveWindow() == hwnd) {
        T().active = nullptr;
    }
    return was ? TRUE : FALSE;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement)
{
    Window* w = Find(hwnd);
    // The caller must fill in length beforehand; another size is refused.
    if (w == nullptr || placement == nullptr || placement->length != sizeof(WINDOWPLACEMENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    placement->flags = 0;
    placement->showCmd = w->maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    placement->ptMinPosition = POINT{-1, -1};
    placement->ptMaxPosition = POINT{-1, -1};
    placement->rcNormalPosition = w->child ? w->rect : view::NormalRect(*w);
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd)
{
    Window* w = Find(hwnd);
    if (w == nullptr)
        return FALSE;
    // Paints at once, inside this call, and only when something is invalid and the window and its
    // parents are visible.
    if (w->invalid && IsShown(*w))
        SendMessageW(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    Window* w = Find(hwnd);
    if (w == nullptr)
        return FALSE;
    const bool wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    // Nothing changed, so no WM_ENABLE is sent. As in the other return, the result tells whether
    // the window was disabled before.
    if (wasDisabled == !enable)
        return wasDisabled ? TRUE : FALSE;
    view::Enabled(*w);
    SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    Window* w = Find(hwnd);
    return w != nullptr && (w->style & WS_DISABLED) == 0 ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd)
{
    Window* w = Find(hwnd);
    return w != nullptr && IsShown(*w) ? TRUE : FALSE;
}

HWND GetParent(HWND hwnd)
{
    Window* w = Find(hwnd);
    if (w == nullptr)
        return nullptr;
    // An owner is reported only for pop-up windows; another owned top-level window gives null
    // although its parent field is set.
    if (w->child || (w->style & WS_POPUP) != 0)
        return w->parent;
    return nullptr;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int cch)
{
    // A negative cch has to stop here, since as a WPARAM it would become a huge buffer size.
    if (Find(hwnd) == nullptr || cch <= 0)
        return 0;
    return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(cch), reinterpret_cast<LPARAM>(buffer)));
}

HWND SetFocus(HWND hwnd)
{
    const HWND old = T().focus;
    if (hwnd == nullptr) {
        T().focus = nullptr;
        return old;
    }
    Window* w = Find(hwnd);
    if (w == nullptr)
        return nullptr;
    if (old == hwnd)
        return old;
    T().focus = hwnd;
    // The old handle may be stale, and its WM_KILLFOCUS handler may destroy the window about to
    // get the focus, hence the second lookup below.
    if (FindQuiet(old) != nullptr)
        SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    if ((w = FindQuiet(hwnd)) != nullptr) {
        view::Focus(*w);
        SendMessageW(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
    return old;
}

HWND GetFocus()
{
    if (FindQuiet(T().focus) == nullptr)
        T().focus = nullptr;
    return T().focus;
}

// A direct call into the procedure, so a handler that sends again simply nests. On another thread
// Find fails and the result is 0.
LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = Find(hwnd);
    if (w == nullptr || w->proc == nullptr)
        return 0;
    return w->proc(hwnd, message, wParam, lParam);
}
