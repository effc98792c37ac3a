// SPDX-License-Identifier: GPL-3.0-or-later
// Device contexts over each window's own surface, stock objects, icons and bitmaps.
#include <QBuffer>
#include <QFontMetrics>
#include <QImageReader>
#include <QApplication>
#include <QPainter>
#include <QStyle>

#include <set>
#include <vector>

#include "platform/resource_extensions.h"
#include "platform/user/qt_view.h"

#include "platform/resource.h"
#include "platform/resource/icon_file.h"
#include "platform/resource/le_bytes.h"

// Lets a window procedure draw, through Windows-style handles, into the QImage that its view keeps
// as surface; view::Repaint is then asked to show the result. A handle is the address of an
// object, and the sets Contexts, Icons, Bitmaps and ImageLists say which addresses are live, so a
// handle is looked up there before it is followed. BeginPaint or GetDC makes a context, the
// drawing calls find its window and surface anew each time, and EndPaint or ReleaseDC frees it.
struct DeviceContext__ {
    HWND hwnd = nullptr;
    COLORREF text = RGB(0, 0, 0);
    COLORREF back = RGB(255, 255, 255);
    // Kept apart from the rectangle because an empty clip is not the same as no clip: BeginPaint
    // with nothing invalid gives the first, GetDC the second.
    bool clipped = false;
    QRect clip;
};

struct Brush__ {
    COLORREF colour;
    bool none;
};

struct Font__ {
    // The address is all that counts: text here is drawn in the font of the window's widget.
    int unused;
};

struct Icon__ {
    QIcon icon;
};

struct Bitmap__ {
    QImage image;
};

struct ImageList__ {
    QSize size;
    std::vector<QIcon> icons;
};

namespace {

// The order is that of the stock numbers from WHITE_BRUSH to NULL_BRUSH, which GetStockObject uses
// as the index. The last entry paints nothing, whatever its colour.
Brush__ StockBrushes[] = {
    {RGB(255, 255, 255), false}, {RGB(192, 192, 192), false}, {RGB(128, 128, 128), false},
    {RGB(64, 64, 64), false},    {RGB(0, 0, 0), false},       {RGB(0, 0, 0), true},
};
Font__ SystemFont{0};

std::set<HDC>& Contexts()
{
    static auto* contexts = new std::set<HDC>;  // never destroyed, like what it holds
    return *contexts;
}

std::set<HIMAGELIST>& ImageLists()
{
    static auto* lists = new std::set<HIMAGELIST>;  // never destroyed, like what it holds
    return *lists;
}

// The system's icons that LoadIconW gives without an instance.
bool SystemIcon(LPCWSTR name, QStyle::StandardPixmap* pixmap)
{
    // A numeric resource name is carried in the pointer value itself, so the value is compared and
    // not read as text.
    switch (reinterpret_cast<std::uintptr_t>(name)) {
    case 32513:
        *pixmap = QStyle::SP_MessageBoxCritical;
        return true;
    case 32515:
        *pixmap = QStyle::SP_MessageBoxWarning;
        return true;
    case 32516:
        *pixmap = QStyle::SP_MessageBoxInformation;
        return true;
    default:
        return false;
    }
}

std::set<HICON>& Icons()
{
    static auto* icons = new std::set<HICON>;  // never destroyed, like what it holds
    return *icons;
}

std::set<HBITMAP>& Bitmaps()
{
    static auto* bitmaps = new std::set<HBITMAP>;  // never destroyed, like what it holds
    return *bitmaps;
}

DeviceContext__* Context(HDC dc)
{
    if (Contexts().count(dc) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return dc;
}

bool IsStockBrush(const Brush__* brush)
{
    // Compares addresses without reading through the pointer, so null or a handle of another type
    // can be passed.
    for (const Brush__& b : StockBrushes)
        if (&b == brush)
            return true;
    return false;
}

QRect ToQRect(const RECT& r)
{
    // RECT's right and bottom lie just outside the area, while QRect takes a size: {10,20,50,60}
    // becomes 40 by 40 at (10,20).
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// The surface a context draws on, or null (with the error set) when its window is gone.
QImage* Target(DeviceContext__* dc, layer::Window** window)
{
    // Looked up at each call because a context holds the window's handle alone and can outlive the
    // window.
    layer::Window* w = layer::FindQuiet(dc->hwnd);
    view::View* v = w != nullptr ? view::Of(*w) : nullptr;
    if (v == nullptr || v->surface.isNull()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    *window = w;
    return &v->surface;
}

void Clip(QPainter& painter, const DeviceContext__* dc)
{
    if (dc->clipped)
        painter.setClipRect(dc->clip);
}

// Text drawn through a context is not smoothed, so its pixels have exactly the colour asked for.
QFont ContextFont(const layer::Window& w)
{
    view::View* v = view::Of(w);
    return v != nullptr && v->widget != nullptr ? v->widget->font() : QFont();
}

HDC NewContext(HWND hwnd, const RECT* clip)
{
    auto* dc = new DeviceContext__;
    dc->hwnd = hwnd;
    if (clip != nullptr) {
        dc->clipped = true;
        dc->clip = ToQRect(*clip);
    }
    Contexts().insert(dc);
    return dc;
}

void FreeContext(HDC dc)
{
    // The set decides: a handle it does not hold, null included, is left alone.
    if (Contexts().erase(dc) != 0)
        delete dc;
}

bool PaintsItself(const layer::Window& w)
{
    // Must name the same kinds as Paints in messages.cpp, since those are the windows that
    // Invalidate marks for WM_PAINT.
    return w.kind == layer::Kind::Custom || w.kind == layer::Kind::Dialog;
}

}  // namespace

namespace view {

QColor ColourOf(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

COLORREF ColourOfBrush(HBRUSH brush, bool* isNull)
{
    if (!IsStockBrush(brush)) {
        *isNull = true;
        return 0;
    }
    *isNull = brush->none;
    return brush->colour;
}

QIcon IconOf(HICON icon)
{
    return Icons().count(icon) != 0 ? icon->icon : QIcon();
}

QIcon ImageListIcon(HIMAGELIST list, int index)
{
    if (ImageLists().count(list) == 0 || index < 0 || static_cast<std::size_t>(index) >= list->icons.size())
        return QIcon();
    return list->icons[static_cast<std::size_t>(index)];
}

QImage BitmapOf(HBITMAP bitmap)
{
    return Bitmaps().count(bitmap) != 0 ? bitmap->image : QImage();
}

}  // namespace view

using layer::Window;

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint)
{
    Window* w = layer::Find(hwnd);
    if (w == nullptr || paint == nullptr)
        return nullptr;
    if (!PaintsItself(*w)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    const RECT area = w->invalid ? w->invalidRect : RECT{0, 0, 0, 0};
    const bool erase = w->erase;
    // Cleared before WM_ERASEBKGND is sent, so that an invalidation made by its handler counts as
    // a new one and brings another WM_PAINT.
    w->invalid = false;
    w->erase = false;
    *paint = PAINTSTRUCT{};
    paint->hdc = NewContext(hwnd, &area);
    paint->rcPaint = area;
    // A handler that returns 0 has not erased the background, and fErase then tells the caller to
    // do it.
    if (erase)
        paint->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint->hdc), 0) == 0 ? TRUE : FALSE;
    return paint->hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint)
{
    if (paint == nullptr)
        return FALSE;
    FreeContext(paint->hdc);
    // The window may have been destroyed while it painted; the context is freed all the same.
    if (Window* w = layer::FindQuiet(hwnd))
        view::Repaint(*w, &paint->rcPaint);
    return TRUE;
}

HDC GetDC(HWND hwnd)
{
    Window* w = layer::Find(hwnd);
    if (w == nullptr)
        return nullptr;
    if (!PaintsItself(*w)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return NewContext(hwnd, nullptr);
}

int ReleaseDC(HWND, HDC dc)
{
    // The window argument is not used, so a context can be given back after its window is gone.
    if (Context(dc) == nullptr)
        return 0;
    FreeContext(dc);
    return 1;
}

COLORREF SetTextColor(HDC dc, COLORREF colour)
{
    DeviceContext__* d = Context(dc);
    // Not 0, which is black and so a valid old colour.
    if (d == nullptr)
        return CLR_INVALID;
    const COLORREF old = d->text;
    d->text = colour;
    return old;
}

COLORREF SetBkColor(HDC dc, COLORREF colour)
{
    DeviceContext__* d = Context(dc);
    if (d == nullptr)
        return CLR_INVALID;
    const COLORREF old = d->back;
    d->back = colour;
    return old;
}

BOOL ExtTextOutW(HDC dc, int x, int y, UINT options, LPCRECT rect, LPCWSTR text, UINT count, const INT* dx)
{
    DeviceContext__* d = Context(dc);
    if (d == nullptr)
        return FALSE;
    // Null text is accepted with a count of 0, which lets a caller use ETO_OPAQUE just to fill the
    // rectangle.
    if (count > 0 && text == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Window* w = nullptr;
    QImage* surface = Target(d, &w);
    if (surface == nullptr)
        return FALSE;
    QPainter painter(surface);
    Clip(painter, d);
    // The caller's rectangle may narrow the context's clip but not widen it past the area being
    // painted.
    if ((options & ETO_CLIPPED) != 0 && rect != nullptr)
        painter.setClipRect(ToQRect(*rect), d->clipped ? Qt::IntersectClip : Qt::ReplaceClip);
    if ((options & ETO_OPAQUE) != 0 && rect != nullptr)
        painter.fillRect(ToQRect(*rect), view::ColourOf(d->back));
    const QFont font = ContextFont(*w);
    const QFontMetrics metrics(font);
    const QString s = QString::fromUtf16(text, static_cast<qsizetype>(count));
    int width = 0;
    // With dx the width is the sum of the given advances, so {6,8,6} makes 20; otherwise the font
    // measures the text.
    for (UINT i = 0; i < count; ++i)
        width += dx != nullptr ? dx[i] : 0;
    if (dx == nullptr)
        width = metrics.horizontalAdvance(s);
    if ((options & ETO_OPAQUE) == 0)
        painter.fillRect(QRect(x, y, width, metrics.height()), view::ColourOf(d->back));
    painter.setFont(font);
    painter.setPen(view::ColourOf(d->text));
    if (dx == nullptr) {
        // The caller's y is the top of the text but Qt wants the baseline: y 10 with an ascent of
        // 9 draws at 19.
        painter.drawText(x, y + metrics.ascent(), s);
    } else {
        int at = x;
        // There is one advance per UTF-16 unit, so the units are placed singly: x 10 with {6,8,6}
        // puts them at 10, 16 and 24.
        for (UINT i = 0; i < count; ++i) {
            painter.drawText(at, y + metrics.ascent(), QString(QChar(text[i])));
            at += dx[i];
        }
    }
    // Ends the painting before Repaint is asked to show the surface.
    painter.end();
    view::Repaint(*w, nullptr);
    return TRUE;
}

int FillRect(HDC dc, LPCRECT rect, HBRUSH brush)
{
    DeviceContext__* d = Context(dc);
    // A bad context also ends up as ERROR_INVALID_PARAMETER here, replacing the error that Context
    // set.
    if (d == nullptr || rect == nullptr || !IsStockBrush(brush)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Window* w = nullptr;
    QImage* surface = Target(d, &w);
    if (surface == nullptr)
        return 0;
    if (!brush->none) {
        QPainter painter(surface);
        Clip(painter, d);
        painter.fillRect(ToQRect(*rect), view::ColourOf(brush->colour));
    }
    view::Repaint(*w, nullptr);
    return 1;
}

HGDIOBJ GetStockObject(int which)
{
    if (which >= WHITE_BRUSH && which <= NULL_BRUSH)
        return &StockBrushes[which];
    if (which == SYSTEM_FONT)
        return &SystemFont;
    return nullptr;
}

BOOL DeleteObject(HGDIOBJ object)
{
    auto* bitmap = static_cast<HBITMAP>(object);
    if (Bitmaps().erase(bitmap) != 0) {
        delete bitmap;
        return TRUE;
    }
    // Stock objects are static, so deleting one succeeds and leaves it as it is.
    if (IsStockBrush(static_cast<HBRUSH>(object)) || object == &SystemFont)
        return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

HICON LoadIconW(HINSTANCE instance, LPCWSTR name)
{
    layer::EnsureReady();
    if (QStyle::StandardPixmap pixmap{}; instance == nullptr && SystemIcon(name, &pixmap)) {
        auto* handle = new Icon__{QApplication::style()->standardIcon(pixmap)};
        Icons().insert(handle);
        return handle;
    }
    std::vector<BYTE> ico;
    if (!IconFileFromGroup(instance, name, ico))
        return nullptr;
    QByteArray bytes(reinterpret_cast<const char*>(ico.data()), static_cast<qsizetype>(ico.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    QIcon icon;
    // Gathers every size in the file so that Qt can pick the best fit. At least one read is tried
    // even if the reader reports no count, and images that do not decode are skipped.
    for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    if (icon.isNull()) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    auto* handle = new Icon__{icon};
    Icons().insert(handle);
    return handle;
}

BOOL DestroyIcon(HICON icon)
{
    if (Icons().erase(icon) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete icon;
    return TRUE;
}

HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name)
{
    layer::EnsureReady();
    const BYTE* dib = nullptr;
    std::size_t size = 0;
    if (!platform::GetResourceBytes(instance, name, MAKEINTRESOURCEW(2), &dib, &size))
        return nullptr;
    const auto word = [&](DWORD at) { return static_cast<DWORD>(LeWord(dib + at)); };
    const auto dword = [&](DWORD at) { return LeDword(dib + at); };
    // The length is tested first because dword(0) reads the data. The fields used below end at
    // byte 36, so 40 bytes cover them.
    if (size < 40 || dword(0) < 40 || dword(0) >= size) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    // A bitmap resource is a file without its 14-byte head; the head points past the colour table.
    const DWORD header = dword(0);
    const DWORD bits = word(14);
    DWORD colours = dword(32);
    // A count of 0 stands for the full table at up to 8 bits per pixel: 4 bits give 16 colours.
    if (colours == 0 && bits <= 8)
        colours = 1u << bits;
    // With a 40-byte header and compression 3, three 4-byte colour masks stand between header and
    // colour table; longer headers hold them inside.
    const DWORD masks = header == 40 && dword(16) == 3 ? 12 : 0;
    // Where the pixels start in the rebuilt file. A 4-bit image with a 40-byte header and a full
    // table gives 14 + 40 + 0 + 16 * 4 = 118.
    const DWORD offset = 14 + header + masks + std::min<DWORD>(colours, 256) * 4;
    QByteArray file;
    const DWORD total = 14 + size;
    // Both numbers are stored low byte first, each cast keeping 8 bits: an offset of 118 becomes
    // 0x76, 0, 0, 0.
    const char head[14] = {'B', 'M', static_cast<char>(total), static_cast<char>(total >> 8),
                           static_cast<char>(total >> 16), static_cast<char>(total >> 24), 0, 0, 0, 0,
                           static_cast<char>(offset), static_cast<char>(offset >> 8),
                           static_cast<char>(offset >> 16), static_cast<char>(offset >> 24)};
    file.append(head, 14);
    file.append(reinterpret_cast<const char*>(dib), static_cast<qsizetype>(size));
    QImage image;
    // An offset at or past the end leaves no pixel data, so the file is refused before Qt decodes
    // it.
    if (offset >= total || !image.loadFromData(file, "BMP")) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto* handle = new Bitmap__{image};
    Bitmaps().insert(handle);
    return handle;
}

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int)
{
    layer::EnsureReady();
    if (cx <= 0 || cy <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* list = new ImageList__{QSize(cx, cy), {}};
    ImageLists().insert(list);
    return list;
}

int ImageList_AddIcon(HIMAGELIST list, HICON icon)
{
    // An empty icon is refused too, so each index handed out stands for a real image.
    if (ImageLists().count(list) == 0 || view::IconOf(icon).isNull())
        return -1;
    // A copy at the list's size: the caller may destroy its icon.
    QIcon copy;
    copy.addPixmap(view::IconOf(icon).pixmap(list->size));
    list->icons.push_back(copy);
    return static_cast<int>(list->icons.size() - 1);
}

BOOL ImageList_Destroy(HIMAGELIST list)
{
    if (ImageLists().erase(list) == 0)
        return FALSE;
    delete list;
    return TRUE;
}

COLORREF GetSysColor(int index)
{
    layer::EnsureReady();
    const QPalette palette = QApplication::palette();
    // Window text is the one index told apart; any other gets the window background colour.
    const QColor c = index == COLOR_WINDOWTEXT ? palette.color(QPalette::WindowText) : palette.color(QPalette::Window);
    return RGB(c.red(), c.green(), c.blue());
}
