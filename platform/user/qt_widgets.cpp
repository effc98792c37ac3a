// SPDX-License-Identifier: GPL-3.0-or-later
// The widgets that show the windows: a frame for each top-level window (caption, client surface,
// menu bar), a surface for each window that paints itself, a stock widget for each control.
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMoveEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QTreeWidget>
#include <QWindow>

#include "platform/user/qt_view.h"

namespace view {
namespace {

using layer::Kind;
using layer::Window;

// Shows the layer's windows as Qt widgets and passes what the user does back to the layer. Create
// builds a View and hangs it on w.view; from then on functions such as Text, Geometry, Lines and
// Selection copy the layer's record into the widget, and the record stays the authority. Signal
// handlers run the other way: they hold the HWND, not a Window or View pointer, and call the layer
// inside a CallbackScope. The shared updating flag keeps the layer's own changes from returning as
// user input. Destroy frees the View at once but leaves the widget to Bury.
bool ManagedFrame(const Window& w)
{
    return w.systemPlaced && !w.child && !w.dialog && layer::OnDesktop();
}

// On a desktop a dialog without a caption of its own gets the window manager's frame and title bar;
// the layer still places it.
bool Decorated(const Window& w)
{
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so comparing with zero asks for neither:
    // a dialog with just a border stays frameless.
    return ManagedFrame(w) || (w.dialog && !w.child && layer::OnDesktop() && (w.style & WS_CAPTION) == 0);
}

// The client area of a window that paints itself: shows what it painted.
class Surface : public QWidget {
public:
    Surface(QWidget* parent, HWND hwnd) : QWidget(parent), hwnd_(hwnd)
    {
        // Qt does not erase the background before paintEvent, which avoids flicker. That relies on
        // the surface image covering the whole widget, and ResizeSurface keeps it at the client
        // size.
        setAttribute(Qt::WA_OpaquePaintEvent);
        // Tab passes over a surface: it shows no focus, and its keys reach it by a click.
        setFocusPolicy(Qt::ClickFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Looked up at each paint, not kept, because Destroy deletes the View while the widget can
        // live on until it is buried.
        if (View* v = Of(hwnd_))
            painter.drawImage(0, 0, v->surface);
    }

private:
    HWND hwnd_;
};

// A top-level window's frame. Only the main window on a desktop gets the window manager's frame and
// place; every other top-level window (and the main window playing the whole screen) is drawn by
// the layer alone, its caption included.
class Frame : public QWidget {
public:
    Frame(HWND hwnd, bool dialog, bool managed)
        : QWidget(nullptr, (dialog ? Qt::Dialog : Qt::Window) | (managed ? Qt::WindowFlags() : Qt::FramelessWindowHint)),
          hwnd_(hwnd)
    {
    }

protected:
    void closeEvent(QCloseEvent* e) override
    {
        // Once the layer no longer knows the window, the event keeps its accepted state and Qt
        // closes the frame in the ordinary way.
        if (layer::FindQuiet(hwnd_) == nullptr)
            return;
        // An accepted close would make Qt hide the frame. The event is refused first, so that the
        // program's answer to WM_CLOSE alone decides whether the window goes.
        e->ignore();
        layer::CallbackScope scope;
        SendMessageW(hwnd_, WM_CLOSE, 0, 0);
    }

    void changeEvent(QEvent* e) override
    {
        QWidget::changeEvent(e);
        if (e->type() == QEvent::WindowStateChange) {
            // The user can maximize or restore through the window manager without the layer taking
            // part, so the state is copied into the record, where Visibility reads it on the next
            // show.
            if (Window* w = layer::FindQuiet(hwnd_))
                w->maximized = isMaximized();
            return;
        }
        // Qt sends ActivationChange both when a window gains activation and when it loses it; just
        // the gain is reported.
        if (e->type() != QEvent::ActivationChange || !isActiveWindow())
            return;
        Window* w = layer::FindQuiet(hwnd_);
        if (w != nullptr && (w->style & WS_DISABLED) == 0 && !w->destroying) {
            layer::CallbackScope scope;
            layer::Activate(w, false);
        }
    }

    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        // Only a size the user gave the frame: the layer's own sizes are already in its record.
        Window* w = layer::FindQuiet(hwnd_);
        if (!e->spontaneous() || w == nullptr)
            return;
        int bar = 0;
        if (Window* b = layer::FindQuiet(w->menuBar); b != nullptr && (b->style & WS_VISIBLE) != 0)
            bar = b->rect.bottom - b->rect.top;
        // The frame's height includes a visible menu bar and the layer's rectangle does not;
        // Geometry adds the bar and this takes it off again. A frame dragged to 600 high with a
        // bar of 24 gives a rectangle 576 high. The top left corner stays, since moves arrive in
        // moveEvent.
        const RECT r{w->rect.left, w->rect.top, w->rect.left + width(), w->rect.top + std::max(0, height() - bar)};
        if (r.right != w->rect.right || r.bottom != w->rect.bottom) {
            layer::CallbackScope scope;
            layer::SetRect(*w, r, false);
        }
    }

    // Where the window manager put the main window is where the program finds it.
    void moveEvent(QMoveEvent* e) override
    {
        QWidget::moveEvent(e);
        Window* w = layer::FindQuiet(hwnd_);
        if (!e->spontaneous() || w == nullptr || !ManagedFrame(*w))
            return;
        // geometry() leaves out the window manager's border and title bar, and so matches the
        // rectangle that Geometry hands to setGeometry. Using pos() would shift the record by the
        // size of that border.
        const QPoint at = geometry().topLeft();
        if (at.x() == w->rect.left && at.y() == w->rect.top)
            return;
        const RECT r{at.x(), at.y(), at.x() + (w->rect.right - w->rect.left), at.y() + (w->rect.bottom - w->rect.top)};
        layer::CallbackScope scope;
        layer::SetRect(*w, r, false);
    }

private:
    HWND hwnd_;
};

// Children of a frame or a self-painting window go into its client surface; a control has no
// client, so they go into the widget itself. Null when the parent has no View.
QWidget* Container(HWND parent)
{
    View* v = Of(parent);
    if (v == nullptr)
        return nullptr;
    return v->client != nullptr ? v->client.data() : v->widget.data();
}

// Ties a widget to its window by a property holding the handle as an integer. Destroy empties it,
// so that a widget still waiting to be deleted does not name a window that is gone.
void Mark(QWidget* widget, HWND hwnd)
{
    widget->setProperty("korvaloHwnd", QVariant::fromValue(reinterpret_cast<quintptr>(hwnd)));
}

// Statics show an ampersand as the prefix of the next letter unless told not to.
QString StaticText(const Window& w)
{
    const QString text = ToQt(w.text);
    if ((w.style & SS_NOPREFIX) != 0)
        return text;
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The ampersand is skipped and the character after it is taken as it stands, so "&Open"
        // shows "Open" and "A && B" shows "A & B". One at the very end has nothing to mark and is
        // kept.
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        shown.append(text[i]);
    }
    return shown;
}

// A one-line left-aligned label shows its whole text even where this font is wider than the one its
// layout was made for; the window keeps its rectangle, and controls to its right cover the rest.
int StaticWidth(const Window& w, QLabel* label, int width, int height)
{
    const DWORD type = w.style & SS_TYPEMASK;
    const QFontMetrics metrics(label->font());
    // Less than two line heights counts as one line: with a font 16 high, a label up to 31 high
    // does.
    const bool oneLine = height < 2 * metrics.height();
    // SS_LEFT, SS_CENTER and SS_RIGHT are the values 0, 1 and 2, so this comparison picks the
    // plain text styles that wrap in a taller label.
    label->setWordWrap(type <= SS_RIGHT && !oneLine);
    if (!oneLine || type != SS_LEFT || w.image != nullptr || w.bitmap != nullptr)
        return width;
    // The window's own width is the least. A label 80 wide whose text measures 95 is shown 96
    // wide, while one whose text measures 60 stays at 80.
    return std::max(width, metrics.horizontalAdvance(StaticText(w)) + 1);
}

// At the screen's device pixel ratio, so that what the window paints in its own units is drawn at the
// screen's resolution (sharp text at a ratio of 2, not doubled pixels).
void ResizeSurface(const Window& w, View* v)
{
    const QSize want(layer::ClientWidth(w), layer::ClientHeight(w));
    const qreal ratio = qApp->devicePixelRatio();
    // With size and ratio unchanged the image is kept, so a repeated Geometry call costs nothing
    // and loses nothing that was painted.
    if (v->surface.deviceIndependentSize().toSize() == want && v->surface.devicePixelRatio() == ratio)
        return;
    // A client of 300 by 200 at a ratio of 2 gets 600 by 400 pixels. An empty client still gets a
    // small image, because a QPainter cannot open on a null one.
    QImage fresh((want.isEmpty() ? QSize(1, 1) : want) * ratio, QImage::Format_RGB32);
    fresh.setDevicePixelRatio(ratio);
    bool none = false;
    const COLORREF background = ColourOfBrush(w.cls->background, &none);
    // The background goes in first and the old picture over it from the top left corner, so a
    // window that grows shows its background in the new area and keeps the rest until it paints
    // again.
    fresh.fill(none ? Qt::white : ColourOf(background));
    if (!v->surface.isNull()) {
        QPainter painter(&fresh);
        painter.drawImage(0, 0, v->surface);
    }
    v->surface = fresh;
}

// Builds the frame with its caption row and client surface. Both are children of the frame and are
// deleted with it; the View just watches them through QPointers. Nothing is placed here: Geometry
// gives caption and surface their rectangles.
void MakeFrame(Window& w, View* v)
{
    const bool dialog = w.kind == Kind::Dialog;
    auto* frame = new Frame(w.handle, dialog, Decorated(w));
    auto* caption = new QWidget(frame);
    caption->setAutoFillBackground(true);
    QPalette palette = caption->palette();
    palette.setColor(QPalette::Window, QColor(0x1F, 0x4E, 0x9A));
    palette.setColor(QPalette::WindowText, Qt::white);
    caption->setPalette(palette);
    auto* row = new QHBoxLayout(caption);
    row->setContentsMargins(6, 0, 2, 0);
    auto* title = new QLabel(caption);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* ok = new QPushButton(QStringLiteral("OK"), caption);
    // Pressing OK must not take the keyboard focus away from the control the user was working in.
    ok->setFocusPolicy(Qt::NoFocus);
    const HWND hwnd = w.handle;
    // Naming the button as context ends the connection with it, and the handle is captured because
    // w itself may be gone by the time of a click.
    QObject::connect(ok, &QPushButton::clicked, ok, [hwnd] {
        layer::CallbackScope scope;
        layer::CaptionOkPressed(hwnd);
    });
    row->addWidget(title, 1);
    row->addWidget(ok);
    caption->setVisible(w.captionHeight > 0);
    auto* surface = new Surface(frame, hwnd);
    v->widget = frame;
    v->client = surface;
    v->caption = caption;
    v->captionTitle = title;
    v->captionOk = ok;
    if (w.icon != nullptr)
        frame->setWindowIcon(IconOf(w.icon));
    Mark(surface, hwnd);
}

// Builds the stock widget for a child window and wires its signals. Signals that setters also
// raise, such as currentRowChanged, itemExpanded and currentItemChanged, first test the updating
// flag; textEdited, activated and actionTriggered come from user actions and need no test. A kind
// without a case leaves v->widget null, and Create then stops.
void MakeControl(Window& w, View* v, QWidget* parent)
{
    const HWND hwnd = w.handle;
    switch (w.kind) {
    case Kind::Custom:
        // Widget and client are one here, so code that looks for a client, as Container, Repaint
        // and Focus do, finds the painted surface directly.
        v->widget = v->client = new Surface(parent, hwnd);
        break;
    case Kind::Button: {
        auto* button = new QPushButton(parent);
        QObject::connect(button, &QPushButton::clicked, button, [hwnd] {
            layer::CallbackScope scope;
            layer::UserClicked(hwnd);
        });
        v->widget = button;
        break;
    }
    case Kind::Static: {
        auto* label = new QLabel(parent);
        label->setTextFormat(Qt::PlainText);
        const DWORD type = w.style & SS_TYPEMASK;
        const Qt::Alignment horizontal = type == SS_CENTER  ? Qt::AlignHCenter
                                         : type == SS_RIGHT ? Qt::AlignRight
                                                            : Qt::AlignLeft;
        label->setAlignment(horizontal | ((w.style & SS_CENTERIMAGE) != 0 ? Qt::AlignVCenter : Qt::AlignTop));
        v->widget = label;
        break;
    }
    case Kind::Edit: {
        auto* edit = new QLineEdit(parent);
        edit->setFrame((w.style & WS_BORDER) != 0);
        if ((w.style & ES_PASSWORD) != 0)
            edit->setEchoMode(QLineEdit::Password);
        edit->setReadOnly((w.style & ES_READONLY) != 0);
        const DWORD align = w.style & (ES_CENTER | ES_RIGHT);
        edit->setAlignment(align == ES_CENTER ? Qt::AlignHCenter : align == ES_RIGHT ? Qt::AlignRight : Qt::AlignLeft);
        QObject::connect(edit, &QLineEdit::textEdited, edit, [hwnd](const QString& text) {
            layer::CallbackScope scope;
            layer::UserEdited(hwnd, FromQt(text));
        });
        v->widget = edit;
        break;
    }
    case Kind::ListBox: {
        auto* list = new QListWidget(parent);
        list->setUniformItemSizes(true);
        list->setTextElideMode(Qt::ElideNone);  // long lines scroll sideways instead
        list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->setFrameShape((w.style & WS_BORDER) != 0 ? QFrame::Box : QFrame::NoFrame);
        // A bar appears when the style allows it and the content needs it. Without the style bit
        // it stays off, however long the content is.
        const auto policy = [&](DWORD bit) {
            return (w.style & bit) != 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
        };
        list->setVerticalScrollBarPolicy(policy(WS_VSCROLL));
        list->setHorizontalScrollBarPolicy(policy(WS_HSCROLL));
        list->setSelectionMode((w.style & LBS_NOSEL) != 0 ? QAbstractItemView::NoSelection
                                                          : QAbstractItemView::SingleSelection);
        QObject::connect(list, &QListWidget::currentRowChanged, list, [hwnd](int row) {
            View* view = Of(hwnd);
            // Selection and Lines move the current row as well. Without this test each such change
            // would reach the program as a pick by the user.
            if (view == nullptr || view->updating)
                return;
            layer::CallbackScope scope;
            layer::UserPicked(hwnd, row);
        });
        v->widget = list;
        break;
    }
    case Kind::ComboBox: {
        auto* combo = new QComboBox(parent);
        QObject::connect(combo, &QComboBox::activated, combo, [hwnd](int index) {
            layer::CallbackScope scope;
            layer::UserPicked(hwnd, index);
        });
        // A drop-down (not a drop-down list) lets the user type an entry of their own.
        if ((w.style & CBS_DROPDOWNLIST) == CBS_DROPDOWN) {
            // CBS_DROPDOWNLIST, with the value 3, covers the bits of CBS_SIMPLE, 1, and
            // CBS_DROPDOWN, 2. Masking with it and comparing with 2 therefore leaves out both
            // other styles.
            combo->setEditable(true);
            // By default Return would add the typed text to Qt's list, which would then no longer
            // match w.lines by index.
            combo->setInsertPolicy(QComboBox::NoInsert);
            QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, combo, [hwnd](const QString& text) {
                layer::CallbackScope scope;
                layer::UserEdited(hwnd, FromQt(text));
            });
        }
        v->widget = combo;
        break;
    }
    case Kind::ScrollBar: {
        auto* bar = new QScrollBar((w.style & SBS_VERT) != 0 ? Qt::Vertical : Qt::Horizontal, parent);
        // When this signal comes, Qt has already moved sliderPosition for the action but has not
        // yet changed value. The handler therefore reports sliderPosition; value() would still be
        // the place before the step.
        QObject::connect(bar, &QScrollBar::actionTriggered, bar, [hwnd, bar](int action) {
            int code = -1;
            switch (action) {
            case QAbstractSlider::SliderSingleStepSub:
                code = SB_LINEUP;
                break;
            case QAbstractSlider::SliderSingleStepAdd:
                code = SB_LINEDOWN;
                break;
            case QAbstractSlider::SliderPageStepSub:
                code = SB_PAGEUP;
                break;
            case QAbstractSlider::SliderPageStepAdd:
                code = SB_PAGEDOWN;
                break;
            case QAbstractSlider::SliderMove:
                code = SB_THUMBTRACK;
                break;
            default:
                return;
            }
            layer::CallbackScope scope;
            layer::UserScrolled(hwnd, code, bar->sliderPosition());
        });
        // The end of a drag is told in two steps, in the order a Windows program expects: first
        // the final position, then the end of scrolling.
        QObject::connect(bar, &QScrollBar::sliderReleased, bar, [hwnd, bar] {
            layer::CallbackScope scope;
            layer::UserScrolled(hwnd, SB_THUMBPOSITION, bar->sliderPosition());
            layer::UserScrolled(hwnd, SB_ENDSCROLL, 0);
        });
        v->widget = bar;
        break;
    }
    case Kind::Progress: {
        auto* bar = new QProgressBar(parent);
        bar->setRange(w.scrollMin, w.scrollMax);
        bar->setValue(w.scrollPos);
        v->widget = bar;
        break;
    }
    case Kind::Tree: {
        auto* tree = new QTreeWidget(parent);
        tree->setHeaderHidden(true);
        tree->setColumnCount(1);
        tree->setRootIsDecorated((w.style & TVS_LINESATROOT) != 0);
        tree->setFrameShape((w.style & WS_BORDER) != 0 ? QFrame::Box : QFrame::NoFrame);
        tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
        tree->header()->setStretchLastSection(false);
        const auto expandedOrCollapsed = [hwnd](QTreeWidgetItem* item, bool expand) {
            View* view = Of(hwnd);
            if (view == nullptr || view->updating)
                return;
            // TreeItemChanged stored the layer's handle in the item's user data, which leads from
            // Qt's item back to the layer's.
            const auto h = reinterpret_cast<HTREEITEM>(item->data(0, Qt::UserRole).value<quintptr>());
            layer::CallbackScope scope;
            // The program runs inside this call and may destroy the window or the item. Afterwards
            // the window is looked up afresh and the item is named by its handle, never through
            // the Qt pointer. TreeItemChanged sets the state under an Updating guard, so the
            // correction does not come back here.
            layer::UserExpanded(hwnd, h, expand);
            // Shows what the layer decided, which the parent may have refused.
            if (Window* again = layer::FindQuiet(hwnd))
                TreeItemChanged(*again, h);
        };
        QObject::connect(tree, &QTreeWidget::itemExpanded, tree,
                         [expandedOrCollapsed](QTreeWidgetItem* item) { expandedOrCollapsed(item, true); });
        QObject::connect(tree, &QTreeWidget::itemCollapsed, tree,
                         [expandedOrCollapsed](QTreeWidgetItem* item) { expandedOrCollapsed(item, false); });
        QObject::connect(tree, &QTreeWidget::currentItemChanged, tree, [hwnd](QTreeWidgetItem* item) {
            View* view = Of(hwnd);
            if (view == nullptr || view->updating)
                return;
            // Qt passes null when no item is current any more, and the layer is then told a null
            // handle.
            const auto h =
                item != nullptr ? reinterpret_cast<HTREEITEM>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
            layer::CallbackScope scope;
            layer::UserSelectedTreeItem(hwnd, h);
        });
        v->widget = tree;
        break;
    }
    case Kind::ListView: {
        auto* table = new QTreeWidget(parent);
        table->setRootIsDecorated(false);
        table->setUniformRowHeights(true);
        table->setAllColumnsShowFocus(true);
        table->setAlternatingRowColors(true);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setContextMenuPolicy(Qt::CustomContextMenu);
        table->header()->setStretchLastSection(true);
        // The table is flat, so the index of a top-level item is the layer's row number; -1 stands
        // for no row.
        const auto rowOf = [table](QTreeWidgetItem* item) {
            return item != nullptr ? table->indexOfTopLevelItem(item) : -1;
        };
        QObject::connect(table, &QTreeWidget::currentItemChanged, table, [hwnd, rowOf](QTreeWidgetItem* item) {
            View* view = Of(hwnd);
            if (view == nullptr || view->updating)
                return;
            layer::CallbackScope scope;
            layer::UserSelectedRow(hwnd, rowOf(item));
        });
        QObject::connect(table, &QTreeWidget::itemDoubleClicked, table, [hwnd, rowOf](QTreeWidgetItem* item) {
            layer::CallbackScope scope;
            layer::UserActivatedRow(hwnd, rowOf(item));
        });
        QObject::connect(table, &QWidget::customContextMenuRequested, table, [hwnd, table](const QPoint& at) {
            // For a scrolling widget Qt gives this point relative to the viewport, not the whole
            // table with its header. Mapping from the table itself would put the menu too high by
            // the header's height.
            const QPoint screen = table->viewport()->mapToGlobal(at);
            layer::CallbackScope scope;
            layer::UserAskedContextMenu(hwnd, POINT{screen.x(), screen.y()});
        });
        v->widget = table;
        break;
    }
    default:
        break;
    }
}

// Fills an item from a row of the layer. The item need not be in the table yet, and callers that
// make a new one fill it before they insert it.
void ShowRow(const Window& w, QTreeWidgetItem* item, const layer::ListRow& row)
{
    for (std::size_t c = 0; c < row.cells.size(); ++c)
        item->setText(static_cast<int>(c), ToQt(row.cells[c]));
    item->setIcon(0, ImageListIcon(w.imageList, row.image));
}

// Builds a menu and its submenus by recursion. The bar's handle is passed down through the levels,
// so a command deep in a submenu is still reported for the bar it belongs to.
void AddMenuItems(QMenu* menu, const std::vector<layer::MenuEntry>& entries, HWND bar)
{
    for (const layer::MenuEntry& e : entries) {
        if (e.separator) {
            menu->addSeparator();
        } else if (e.popup) {
            AddMenuItems(menu->addMenu(ToQt(e.text)), e.items, bar);
        } else {
            QAction* action = menu->addAction(ToQt(e.text));
            action->setData(QVariant::fromValue(static_cast<uint>(e.command)));
            const UINT command = e.command;
            QObject::connect(action, &QAction::triggered, action, [bar, command] {
                layer::CallbackScope scope;
                layer::MenuCommand(bar, command);
            });
        }
    }
}

// A pop-up's items, each action carrying its command.
void AddPopupItems(QMenu* menu, const std::vector<layer::MenuEntry>& entries)
{
    // No signal is connected here: TrackMenu waits for the menu to close and reads the command
    // from the action that was chosen.
    for (const layer::MenuEntry& e : entries) {
        if (e.separator)
            menu->addSeparator();
        else if (e.popup)
            AddPopupItems(menu->addMenu(ToQt(e.text)), e.items);
        else
            menu->addAction(ToQt(e.text))->setData(QVariant::fromValue(static_cast<uint>(e.command)));
    }
}

// An editable combo box shows the layer's text, whichever entry Qt last put into it.
void EditText(const Window& w, View* v)
{
    // The cast holds for combo boxes alone, so callers check the kind first. Text that already
    // matches is left alone, since setting it again would move the cursor while the user types.
    auto* combo = static_cast<QComboBox*>(v->widget.data());
    if (combo->isEditable() && FromQt(combo->currentText()) != w.text) {
        Updating guard(v);
        combo->setEditText(ToQt(w.text));
    }
}

void TreeAddAll(Window& w, const std::vector<HTREEITEM>& items)
{
    for (HTREEITEM h : items) {
        // A parent goes in before its children, because TreeItemChanged leaves out an item whose
        // parent is not yet shown.
        TreeItemChanged(w, h);
        if (layer::TreeItem* item = layer::FindTreeItem(w, h))
            TreeAddAll(w, item->children);
    }
}

}  // namespace

View* Of(const layer::Window& w)
{
    // Null for a window that has no View, which is the case for Kind::Remote and after Destroy.
    // The functions below test for it and do nothing.
    return static_cast<View*>(w.view);
}

View* Of(HWND hwnd)
{
    const Window* w = layer::FindQuiet(hwnd);
    return w != nullptr ? Of(*w) : nullptr;
}

void Create(layer::Window& w)
{
    if (w.kind == Kind::Remote)
        return;
    auto* v = new View;
    v->hwnd = w.handle;
    // Set before the rest is built, since Text, Enabled and Geometry find the View through it. The
    // window holds the View from here until Destroy deletes it.
    w.view = v;
    // The menu bar is tested before w.child: it is neither a frame nor a control, and its strip
    // sits in the owner's frame, outside the client surface.
    if (w.kind == Kind::MenuBar) {
        View* owner = Of(w.parent);
        auto* strip = new QWidget(owner != nullptr ? owner->widget.data() : nullptr);
        // The theme's button colour, light or dark, sets the bar apart from the window.
        strip->setAutoFillBackground(true);
        strip->setBackgroundRole(QPalette::Button);
        auto* row = new QHBoxLayout(strip);
        row->setContentsMargins(2, 2, 2, 2);
        row->setSpacing(2);
        v->widget = strip;
    } else if (!w.child) {
        MakeFrame(w, v);
    } else {
        MakeControl(w, v, Container(w.parent));
    }
    if (v->widget == nullptr)
        return;
    Mark(v->widget, w.handle);
    // Starts hidden whatever the style says; Visibility shows it. Text, state and place are set
    // meanwhile, so that no half-made widget appears.
    v->widget->setVisible(false);
    Text(w);
    Enabled(w);
    Geometry(w);
}

void Destroy(layer::Window& w)
{
    View* v = Of(w);
    if (v == nullptr)
        return;
    if (v->widget != nullptr) {
        // Hidden at once but not deleted: the call may come from a signal of this very widget, for
        // example a click that closes its dialog, and Qt still uses the object after the handler
        // returns.
        v->widget->hide();
        v->widget->setProperty("korvaloHwnd", QVariant());
        Bury(v->widget);
    }
    // Frees the record alone. Its QPointers own nothing, so the widget stays alive for Bury to
    // deal with.
    delete v;
    w.view = nullptr;
}

void Geometry(layer::Window& w)
{
    View* v = Of(w);
    if (v == nullptr || v->widget == nullptr)
        return;
    const int width = layer::ClientWidth(w);
    const int height = w.rect.bottom - w.rect.top;
    if (w.kind == Kind::MenuBar) {
        const Window* owner = layer::FindQuiet(w.parent);
        // A bar that is not on top lies just below the owner's rectangle, in the extra height the
        // frame is given for it: under an owner 576 high it starts at 576.
        const int top = w.menuOnTop || owner == nullptr ? 0 : owner->rect.bottom - owner->rect.top;
        v->widget->setGeometry(0, top, width, height);
        return;
    }
    if (!w.child) {
        int bar = 0;
        if (const Window* b = layer::FindQuiet(w.menuBar); b != nullptr && (b->style & WS_VISIBLE) != 0)
            bar = b->rect.bottom - b->rect.top;
        // The window manager keeps a managed frame where the user put it; the program moves it only
        // when it asks for another place (a place restored at start).
        const QPoint at(w.rect.left, w.rect.top);
        // Before the first show, w.placed tells whether the program asked for a position. If it
        // did not, just the size is set, because setGeometry would also count as a request for a
        // place.
        if (ManagedFrame(w) && (v->widget->isVisible() ? v->widget->geometry().topLeft() == at : !w.placed))
            v->widget->resize(width, height + bar);
        else
            v->widget->setGeometry(w.rect.left, w.rect.top, width, height + bar);
        if (v->caption != nullptr) {
            v->caption->setGeometry(0, 0, width, w.captionHeight);
            v->caption->setVisible(w.captionHeight > 0);
            v->captionOk->setVisible(w.captionOk);
        }
        // The client starts below the caption and a menu on top: with a caption of 26 and a menu
        // of 24 it begins at 50.
        v->client->setGeometry(0, w.captionHeight + layer::TopMenuHeight(w), width, layer::ClientHeight(w));
        ResizeSurface(w, v);
        return;
    }
    int shownWidth = width;
    int shownHeight = height;
    if (w.kind == Kind::ComboBox)
        shownHeight = std::min(height, v->widget->sizeHint().height());  // the rest is the drop-down's
    if (w.kind == Kind::Static)
        shownWidth = StaticWidth(w, static_cast<QLabel*>(v->widget.data()), width, height);
    v->widget->setGeometry(w.rect.left, w.rect.top, shownWidth, shownHeight);
    if (w.kind == Kind::Custom)
        ResizeSurface(w, v);
}

void Visibility(layer::Window& w)
{
    View* v = Of(w);
    if (v == nullptr || v->widget == nullptr)
        return;
    const bool show = (w.style & WS_VISIBLE) != 0;
    if (w.kind == Kind::MenuBar) {
        v->widget->setVisible(show);
        // A bar that appears or goes changes the height of the owner's frame and may shift its
        // client, so the owner is laid out again.
        if (Window* owner = layer::FindQuiet(w.parent))
            Geometry(*owner);
        return;
    }
    if (!w.child && show) {
        // Qt takes up a change of modality when a window is shown, so this has to come before the
        // show below.
        if (w.dialog && w.dialog->modal)
            v->widget->setWindowModality(Qt::ApplicationModal);
        if (View* owner = Of(w.parent); owner != nullptr && owner->widget != nullptr) {
            // windowHandle() is null until a native window exists, and winId() forces one into
            // being. Both are needed before the link that lets the window manager keep this window
            // above its owner.
            v->widget->winId();
            owner->widget->winId();
            v->widget->windowHandle()->setTransientParent(owner->widget->windowHandle());
        }
    }
    // A plain setVisible would bring the window up at its normal size, so a recorded maximized
    // state needs its own call.
    if (show && !w.child && w.maximized)
        v->widget->showMaximized();
    else
        v->widget->setVisible(show);
}

RECT NormalRect(const layer::Window& w)
{
    const View* v = Of(w);
    if (v == nullptr || v->widget == nullptr || !v->widget->isMaximized())
        return w.rect;
    int bar = 0;
    if (const Window* b = layer::FindQuiet(w.menuBar); b != nullptr && (b->style & WS_VISIBLE) != 0)
        bar = b->rect.bottom - b->rect.top;
    const QRect normal = v->widget->normalGeometry();
    // The edges are computed from width and height because QRect's right() and bottom() name the
    // last pixel inside, one less than a RECT holds. The bar comes off as in resizeEvent: 600 with
    // a bar of 24 gives 576.
    return RECT{normal.left(), normal.top(), normal.left() + normal.width(), normal.top() + std::max(0, normal.height() - bar)};
}

void ToolTip(layer::Window& w, const std::u16string& text)
{
    // A frame's client covers most of it and is what the pointer rests on, so the tip goes there
    // when there is one.
    if (View* v = Of(w); v != nullptr && v->widget != nullptr)
        (v->client != nullptr ? v->client.data() : v->widget.data())->setToolTip(ToQt(text));
}

void Enabled(layer::Window& w)
{
    if (View* v = Of(w); v != nullptr && v->widget != nullptr)
        v->widget->setEnabled((w.style & WS_DISABLED) == 0);
}

void Text(layer::Window& w)
{
    View* v = Of(w);
    if (v == nullptr || v->widget == nullptr)
        return;
    if (!w.child && w.kind != Kind::MenuBar) {
        // The window manager and task list use the window title, while a frameless window shows
        // its name through its own caption label. Both get the same text.
        v->widget->setWindowTitle(ToQt(w.text));
        if (v->captionTitle != nullptr)
            v->captionTitle->setText(ToQt(w.text));
        return;
    }
    switch (w.kind) {
    case Kind::Button:
        static_cast<QPushButton*>(v->widget.data())->setText(ToQt(w.text));
        break;
    case Kind::Static:
        // A QLabel holds either text or a picture, so setting text here would drop the icon or
        // bitmap. Image puts the text back when the picture goes.
        if (w.image == nullptr && w.bitmap == nullptr)
            static_cast<QLabel*>(v->widget.data())->setText(StaticText(w));
        // StaticWidth measures the text, so a new text can change the width at which the label is
        // shown.
        Geometry(w);
        break;
    case Kind::Edit: {
        auto* edit = static_cast<QLineEdit*>(v->widget.data());
        // Typing reaches the layer through UserEdited, and the same text may come back here.
        // Setting it again would throw the cursor to the end in the middle of an edit.
        if (FromQt(edit->text()) != w.text) {
            Updating guard(v);
            edit->setText(ToQt(w.text));
        }
        break;
    }
    case Kind::ComboBox:
        EditText(w, v);
        break;
    default:
        break;
    }
}

void Lines(layer::Window& w)
{
    View* v = Of(w);
    if (v == nullptr || v->widget == nullptr)
        return;
    // Clearing and refilling changes the current row several times over; the guard keeps these
    // steps from being reported as picks.
    Updating guard(v);
    if (w.kind == Kind::ListBox) {
        auto* list = static_cast<QListWidget*>(v->widget.data());
        list->clear();
        for (const auto& line : w.lines)
            list->addItem(ToQt(line));
    } else if (w.kind == Kind::ComboBox) {
        auto* combo = static_cast<QComboBox*>(v->widget.data());
        combo->clear();
        for (const auto& line : w.lines)
            combo->addItem(ToQt(line));
    }
    // The refill lost the selection, and Qt makes the first entry added to an empty combo box
    // current by itself. The layer's choice is therefore put back last.
    Selection(w);
}

// One line changes alone, so that a list of thousands does not show them all again for each.
void LineInserted(layer::Window& w, int at)
{
    View* v = Of(w);
    if (v == nullptr || v->widget == nullptr || at < 0 || static_cast<std::size_t>(at) >= w.lines.size())
        return;
    Updating guard(v);
    // The text is read from w.lines, so the layer must have inserted the line there before it
    // calls this.
    const QString text = ToQt(w.lines[static_cast<std::size_t>(at)]);
    if (w.kind == Kind::ListBox)
        static_cast<QListWidget*>(v->widget.data())->insertItem(at, text);
    else if (w.kind == Kind::ComboBox)
        static_cast<QComboBox*>(v->widget.data())->insertItem(at, text);
    // Selection sets a guard of its own. On leaving, that one restores the value it found, which
    // is true, so the guard here still holds until this function returns.
    Selection(w);
}

void LineRemoved(layer::Window& w, int at)
{
    View* v = Of(w);
    if (v == nullptr || v->widget == nullptr || at < 0)
        return;
    Updating guard(v);
    // takeItem hands the item over to the caller, who has to delete it. For a row that does not
    // exist it returns null, and deleting null does nothing.
    if (w.kind == Kind::ListBox)
        delete static_cast<QListWidget*>(v->widget.data())->takeItem(at);
    else if (w.kind == Kind::ComboBox)
        static_cast<QComboBox*>(v->widget.data())->removeItem(at);
    // Qt makes a neighbour current when the current line is removed, so the layer's selection is
    // set again.
    Selection(w);
}

void ScrollTo(layer::Window& w, int line)
{
    View* v = Of(w);
    if (v == nullptr || v->widget == nullptr || w.kind != Kind::ListBox)
        return;
    auto* list = static_cast<QListWidget*>(v->widget.data());
    // A line outside the list has no item, and the list then stays where it is.
    if (QListWidgetItem* item = list->item(line))
        list->scrollToItem(item, QAbstractItemView::PositionAtTop);
}

int TopLine(layer::Window& w)
{
    View* v = Of(w);
    if (v == nullptr || v->widget == nullptr || w.kind != Kind::ListBox)
        return 0;
    auto* list = static_cast<QListWidget*>(v->widget.data());
    // The row under the top left corner is the first one in view. An empty list has none there and
    // gives -1, which is reported as 0.
    const int row = list->indexAt(QPoint(0, 0)).row();
    return row < 0 ? 0 : row;
}

void Selection(layer::Window& w)
{
    View* v = Of(w);
    if (v == nullptr || v->widget == nullptr)
        return;
    Updating guard(v);
    if (w.kind == Kind::ListBox) {
        auto* list = static_cast<QListWidget*>(v->widget.data());
        if ((w.style & LBS_NOSEL) != 0)
            return;
        if (w.selection >= 0) {
            list->setCurrentRow(w.selection);
        } else {
            // Selected and current are separate states in Qt. Clearing just the selection would
            // keep a current row, and a later pick of that same row would then raise no
            // currentRowChanged.
            list->clearSelection();
            list->setCurrentRow(-1);
        }
    } else if (w.kind == Kind::ComboBox) {
        static_cast<QComboBox*>(v->widget.data())->setCurrentIndex(w.selection);
        // Qt puts the entry (or nothing) into an editable box's text; the layer's text is what shows.
        EditText(w, v);
    }
}

void Image(layer::Window& w)
{
    View* v = Of(w);
    if (v == nullptr || v->widget == nullptr || w.kind != Kind::Static)
        return;
    auto* label = static_cast<QLabel*>(v->widget.data());
    // A label that has no size yet would ask for an empty pixmap, so the icon is made at 32 by 32
    // instead. An icon follows the label's size; a bitmap below keeps its own.
    const QSize size = label->size().isEmpty() ? QSize(32, 32) : label->size();
    if (w.image != nullptr) {
        label->setPixmap(IconOf(w.image).pixmap(size));
    } else if (w.bitmap != nullptr) {
        label->setPixmap(QPixmap::fromImage(BitmapOf(w.bitmap)));
    } else {
        label->setPixmap(QPixmap());
        // Text leaves the label alone while a picture is set, so the wording may have changed
        // since and is written again here.
        label->setText(StaticText(w));
    }
}

void Scroll(layer::Window& w)
{
    View* v = Of(w);
    if (v == nullptr || v->widget == nullptr)
        return;
    Updating guard(v);
    if (w.kind == Kind::Progress) {
        auto* bar = static_cast<QProgressBar*>(v->widget.data());
        bar->setRange(w.scrollMin, w.scrollMax);
        bar->setValue(w.scrollPos);
    } else if (w.kind == Kind::ScrollBar) {
        auto* bar = static_cast<QScrollBar*>(v->widget.data());
        // The range comes before the value, because Qt checks a new value against the range in
        // force. Moving from 0-100 to 0-500 with a value of 300 would otherwise lose the 300.
        bar->setRange(w.scrollMin, w.scrollMax);
        bar->setValue(w.scrollPos);
    }
}

void TreeReset(layer::Window& w)
{
    View* v = Of(w);
    if (v == nullptr || v->widget == nullptr)
        return;
    {
        // Clearing the tree deletes its items, so the map must be emptied with it, or it would
        // keep pointers to freed items.
        Updating guard(v);
        static_cast<QTreeWidget*>(v->widget.data())->clear();
        v->items.clear();
    }
    TreeAddAll(w, w.treeRoots);
    // The selection is looked up in the map that TreeAddAll has just filled, so it has to come
    // last.
    TreeSelection(w);
}

// Adds the item if it is not shown yet, and otherwise brings text, indicator and expansion up to
// date. The items map, keyed by the layer's handle, decides which.
void TreeItemChanged(layer::Window& w, HTREEITEM handle)
{
    View* v = Of(w);
    layer::TreeItem* item = layer::FindTreeItem(w, handle);
    if (v == nullptr || v->widget == nullptr || item == nullptr)
        return;
    Updating guard(v);
    auto* tree = static_cast<QTreeWidget*>(v->widget.data());
    const auto key = reinterpret_cast<std::uintptr_t>(handle);
    QTreeWidgetItem* shown = v->items.count(key) != 0 ? v->items[key] : nullptr;
    if (shown == nullptr) {
        QTreeWidgetItem* parent = tree->invisibleRootItem();
        if (item->parent != nullptr) {
            auto it = v->items.find(reinterpret_cast<std::uintptr_t>(item->parent));
            // Without its parent in the tree there is no place for the item, so it is left out for
            // now; TreeAddAll reaches it once the parent is in.
            if (it == v->items.end())
                return;
            parent = it->second;
        }
        const layer::TreeItem* parentItem = layer::FindTreeItem(w, item->parent);
        const std::vector<HTREEITEM>& siblings = parentItem != nullptr ? parentItem->children : w.treeRoots;
        const auto at = std::find(siblings.begin(), siblings.end(), handle) - siblings.begin();
        shown = new QTreeWidgetItem;
        shown->setData(0, Qt::UserRole, QVariant::fromValue(key));
        // The position follows the layer's order but cannot pass the children already shown. The
        // third sibling, index 2, goes in at 1 while just one other is in the tree.
        parent->insertChild(static_cast<int>(std::min<std::ptrdiff_t>(at, parent->childCount())), shown);
        v->items[key] = shown;
    }
    shown->setText(0, ToQt(item->text));
    // An item can claim children before any exist, and the program may add them when it is
    // expanded. The indicator is forced on in that case, since Qt would not draw one for an item
    // without children.
    shown->setChildIndicatorPolicy(item->cChildren > 0 ? QTreeWidgetItem::ShowIndicator
                                                      : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    // This works just for an item that is already in a tree, so it has to follow the insertion
    // above.
    shown->setExpanded((item->state & TVIS_EXPANDED) != 0);
}

void ListColumns(layer::Window& w)
{
    View* v = Of(w);
    if (v == nullptr || v->widget == nullptr || w.kind != Kind::ListView)
        return;
    Updating guard(v);
    auto* table = static_cast<QTreeWidget*>(v->widget.data());
    // This deletes the rows but not the header, and for this reason the rows are made again from
    // w.rows below even when a column alone has changed.
    table->clear();
    table->setColumnCount(static_cast<int>(std::max<std::size_t>(1, w.columns.size())));
    QStringList labels;
    for (const auto& c : w.columns)
        labels << ToQt(c);
    table->setHeaderLabels(labels);
    for (std::size_t c = 0; c < w.columnWidths.size(); ++c) {
        const int width = w.columnWidths[c];
        // A width below zero asks for a column sized by Qt instead of a fixed number of pixels.
        if (width >= 0)
            table->setColumnWidth(static_cast<int>(c), width);
        else
            table->resizeColumnToContents(static_cast<int>(c));
    }
    for (const layer::ListRow& row : w.rows) {
        auto* item = new QTreeWidgetItem;
        ShowRow(w, item, row);
        table->addTopLevelItem(item);
    }
    ListSelection(w);
}

void ListRowChanged(layer::Window& w, int row, bool inserted)
{
    View* v = Of(w);
    if (v == nullptr || v->widget == nullptr || w.kind != Kind::ListView || row < 0 ||
        static_cast<std::size_t>(row) >= w.rows.size())
        return;
    Updating guard(v);
    auto* table = static_cast<QTreeWidget*>(v->widget.data());
    // For an insertion, w.rows must already hold the new row at this index; the table gets it at
    // the same place, so both keep the same numbering.
    QTreeWidgetItem* item = inserted ? new QTreeWidgetItem : table->topLevelItem(row);
    if (item == nullptr)
        return;
    ShowRow(w, item, w.rows[static_cast<std::size_t>(row)]);
    if (inserted)
        table->insertTopLevelItem(row, item);
}

void ListRowRemoved(layer::Window& w, int row)
{
    View* v = Of(w);
    if (v == nullptr || v->widget == nullptr || w.kind != Kind::ListView || row < 0)
        return;
    Updating guard(v);
    // The item belongs to the caller once taken out, and a row the table lacks gives null, which
    // is harmless to delete.
    delete static_cast<QTreeWidget*>(v->widget.data())->takeTopLevelItem(row);
    // Removing the current row makes Qt choose another. The guard above hides that from the
    // program, and this call returns to the layer's selection.
    ListSelection(w);
}

void ListSelection(layer::Window& w)
{
    View* v = Of(w);
    if (v == nullptr || v->widget == nullptr || w.kind != Kind::ListView)
        return;
    Updating guard(v);
    auto* table = static_cast<QTreeWidget*>(v->widget.data());
    // A null item leaves the table with no current row; that covers both a selection of -1 and an
    // index the table does not have.
    table->setCurrentItem(w.selection >= 0 ? table->topLevelItem(w.selection) : nullptr);
}

void ListEnsureVisible(layer::Window& w, int row)
{
    View* v = Of(w);
    if (v == nullptr || v->widget == nullptr || w.kind != Kind::ListView)
        return;
    auto* table = static_cast<QTreeWidget*>(v->widget.data());
    if (QTreeWidgetItem* item = table->topLevelItem(row))
        table->scrollToItem(item);
}

void TreeSelection(layer::Window& w)
{
    View* v = Of(w);
    if (v == nullptr || v->widget == nullptr)
        return;
    Updating guard(v);
    auto* tree = static_cast<QTreeWidget*>(v->widget.data());
    auto it = v->items.find(reinterpret_cast<std::uintptr_t>(w.treeCaret));
    // A caret whose item is not shown, or no caret at all, clears the current item.
    tree->setCurrentItem(it != v->items.end() ? it->second : nullptr);
}

void MenuBar(layer::Window& w)
{
    View* v = Of(w);
    if (v == nullptr || v->widget == nullptr)
        return;
    auto* row = static_cast<QHBoxLayout*>(v->widget->layout());
    // Empties the strip before it is filled again. The layout item taken out is ours to delete at
    // once, but its widget goes to Bury, because the menu command now running may have come from
    // that widget.
    while (QLayoutItem* item = row->takeAt(0)) {
        Bury(item->widget());
        delete item;
    }
    const HWND bar = w.handle;
    // There are two forms of the same menu: an ordinary menu bar when it is on top, otherwise a
    // row of buttons that share the width equally.
    if (w.menuOnTop) {
        auto* menuBar = new QMenuBar(v->widget);
        for (const layer::MenuEntry& e : w.menu) {
            if (e.popup) {
                AddMenuItems(menuBar->addMenu(ToQt(e.text)), e.items, bar);
            } else if (!e.separator) {
                const UINT command = e.command;
                QObject::connect(menuBar->addAction(ToQt(e.text)), &QAction::triggered, menuBar, [bar, command] {
                    layer::CallbackScope scope;
                    layer::MenuCommand(bar, command);
                });
            }
        }
        row->addWidget(menuBar, 1);
        // F10 opens the first menu, as on every desktop.
        if (View* owner = Of(w.parent); owner != nullptr && owner->widget != nullptr && !menuBar->actions().isEmpty()) {
            auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), owner->widget);
            QObject::connect(f10, &QShortcut::activated, menuBar, [menuBar] {
                menuBar->setFocus(Qt::ShortcutFocusReason);
                menuBar->setActiveAction(menuBar->actions().constFirst());
            });
        }
        return;
    }
    for (const layer::MenuEntry& e : w.menu) {
        if (e.separator)
            continue;
        auto* key = new QPushButton(ToQt(e.text), v->widget);
        // Pressing a menu button leaves the keyboard focus with the control that has it.
        key->setFocusPolicy(Qt::NoFocus);
        if (e.popup) {
            // setMenu does not take ownership, so the menu is made a child of its button and goes
            // away with it. The button opens it by itself and needs no clicked handler.
            auto* menu = new QMenu(key);
            AddMenuItems(menu, e.items, bar);
            key->setMenu(menu);
        } else {
            const UINT command = e.command;
            key->setProperty("korvaloCommand", QVariant::fromValue(static_cast<uint>(command)));
            QObject::connect(key, &QPushButton::clicked, key, [bar, command] {
                layer::CallbackScope scope;
                layer::MenuCommand(bar, command);
            });
        }
        row->addWidget(key, 1);
    }
}

int DesktopMenuBarHeight()
{
    // Measures a bar that is never shown. It needs one entry, since an empty bar has no line of
    // text to give it height. The 4 added below are the strip's top and bottom margins of 2 from
    // Create: a hint of 22 gives 26.
    QMenuBar sample;
    sample.addMenu(QStringLiteral("&File"));
    return sample.sizeHint().height() + 4;
}

// Shows a pop-up menu, waits until it closes and returns the command chosen. Zero means that it
// was dismissed, so an entry whose command is 0 looks the same to the caller.
UINT TrackMenu(const std::vector<layer::MenuEntry>& items, int x, int y)
{
    QMenu menu;
    AddPopupItems(&menu, items);
    // Both coordinates at -1 ask for the pointer's position; a point with just one of them at -1
    // is taken literally.
    const QPoint at = x == -1 && y == -1 ? QCursor::pos() : QPoint(x, y);
    layer::CallbackScope scope;
    const QAction* chosen = menu.exec(at);
    // The action belongs to the local menu or one of its submenus, so its command has to be read
    // before the menu is destroyed on return.
    return chosen != nullptr ? chosen->data().value<uint>() : 0;
}

void Focus(layer::Window& w)
{
    // For a frame the keys are meant for the client surface inside it; controls have no client and
    // take the focus themselves.
    if (View* v = Of(w); v != nullptr && v->client != nullptr)
        v->client->setFocus(Qt::OtherFocusReason);
    else if (v != nullptr && v->widget != nullptr)
        v->widget->setFocus(Qt::OtherFocusReason);
}

void Raise(layer::Window& w)
{
    View* v = Of(w);
    if (v == nullptr || v->widget == nullptr || w.child || !v->widget->isVisible())
        return;
    // A minimized window would stay out of sight when raised, so it is restored first.
    if (v->widget->isMinimized())
        v->widget->showNormal();
    // The offscreen platform has no stacking order to change.
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        v->widget->raise();
    // When the frame does become active, Frame::changeEvent passes that on to the layer.
    v->widget->activateWindow();
}

void Repaint(layer::Window& w, const RECT* rect)
{
    View* v = Of(w);
    // A stock control draws itself and has no client, so it is repainted whole and the rectangle
    // is not used.
    if (v == nullptr || v->client == nullptr) {
        if (v != nullptr && v->widget != nullptr)
            v->widget->update();
        return;
    }
    // update() just queues a paint, and Surface::paintEvent then draws the image as it is at that
    // moment. A RECT's right and bottom lie outside it, so 10 to 30 is a width of 20.
    if (rect == nullptr)
        v->client->update();
    else
        v->client->update(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
}

void EditLimit(layer::Window& w)
{
    // The limit is cut to 32767, QLineEdit's own default, before the cast, because a very large
    // one would not fit an int. A limit of 40000 becomes 32767.
    if (View* v = Of(w); v != nullptr && w.kind == Kind::Edit)
        static_cast<QLineEdit*>(v->widget.data())
            ->setMaxLength(static_cast<int>(std::min<std::size_t>(w.textLimit, 32767)));
}

void DialogFont(layer::Window& w, const std::u16string& face, int pointSize)
{
    // With neither a face nor a size there is nothing to apply. Otherwise the font set here also
    // passes to child widgets that have none of their own.
    if (View* v = Of(w); v != nullptr && v->widget != nullptr && (!face.empty() || pointSize > 0)) {
        v->widget->setFont(DialogQFont(face, pointSize));
        // Label widths and combo box heights are measured from the font, so the window is laid out
        // again after the change.
        Geometry(w);
    }
}

}  // namespace view
