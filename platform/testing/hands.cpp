// SPDX-License-Identifier: GPL-3.0-or-later
// The tests' hands and eyes: they read what the widgets show and act through the widgets, so that
// the path from the user's input to the messages is the real one.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "platform/user/qt_view.h"

#include "platform/testing.h"
#include "platform/user/layer.h"

namespace {

using layer::Kind;
using view::View;

// Turns window handles into the Qt widgets behind them, then reads, clicks, types into or grabs
// those widgets. A call typically starts with Get, which pairs the layer's window with its view,
// narrows the widget to a Qt class with As, and either copies state out or calls the widget's own
// methods. Menu commands are found by walking from the top-level window to its bar, the keys on it
// and their menus. Nothing is kept between calls, and PumpUntil lets posted messages take effect
// before a test looks again.
struct Target {
    layer::Window* window = nullptr;
    View* view = nullptr;
};

// Callers test window alone: it is cleared when the view or its widget is gone, so a non-null
// window means that view and view->widget can be used. The view may stay set when window is null.
Target Get(HWND hwnd)
{
    Target t;
    t.window = layer::FindQuiet(hwnd);
    t.view = t.window != nullptr ? view::Of(*t.window) : nullptr;
    if (t.view == nullptr || t.view->widget == nullptr)
        t.window = nullptr;
    return t;
}

// The cast is unchecked, so the kind must match the class the layer builds for it: QTreeWidget,
// for instance, stands for both Kind::Tree and Kind::ListView. Null covers a dead handle and a
// window of another kind alike.
template <class W>
W* As(const Target& t, Kind kind)
{
    return t.window != nullptr && t.window->kind == kind ? static_cast<W*>(t.view->widget.data()) : nullptr;
}

// Reads t.view without a check, so call it after As has returned a widget. An unknown item gives
// null.
QTreeWidgetItem* ShownItem(const Target& t, HTREEITEM item)
{
    auto it = t.view->items.find(reinterpret_cast<std::uintptr_t>(item));
    return it != t.view->items.end() ? it->second : nullptr;
}

// Searches depth first. An entry that opens a submenu is searched but is never itself the match.
QAction* FindAction(QMenu* menu, UINT command)
{
    for (QAction* action : menu->actions()) {
        if (QMenu* sub = action->menu()) {
            // The validity test matters for command 0: an action without data would convert to 0
            // and be taken for it.
            if (QAction* found = FindAction(sub, command))
                return found;
        } else if (action->data().isValid() && action->data().toUInt() == command) {
            return action;
        }
    }
    return nullptr;
}

// Accepts a child window too, since it climbs to the top-level window first. The keys come in
// layout order; items that hold no push button, such as spacers, are skipped.
std::vector<QPushButton*> SoftKeyButtons(HWND window)
{
    std::vector<QPushButton*> keys;
    const layer::Window* w = layer::TopLevelOf(layer::FindQuiet(window));
    Target bar = Get(w != nullptr ? w->menuBar : nullptr);
    if (bar.window == nullptr)
        return keys;
    QLayout* row = bar.view->widget->layout();
    for (int i = 0; i < row->count(); ++i)
        if (auto* key = qobject_cast<QPushButton*>(row->itemAt(i)->widget()))
            keys.push_back(key);
    return keys;
}

// Letters, digits and function keys are mapped by offset: 'C' is 'A' + 2 and so gives Qt::Key_A +
// 2, which is Key_C. The function keys end at VK_F1 + 11, F12. A key without a mapping gives 0,
// which PressKey refuses.
int QtKey(int vk)
{
    if (vk >= 'A' && vk <= 'Z')
        return Qt::Key_A + (vk - 'A');
    if (vk >= '0' && vk <= '9')
        return Qt::Key_0 + (vk - '0');
    if (vk >= VK_F1 && vk < VK_F1 + 12)
        return Qt::Key_F1 + (vk - VK_F1);
    switch (vk) {
    case VK_BACK:
        return Qt::Key_Backspace;
    case VK_TAB:
        return Qt::Key_Tab;
    case VK_RETURN:
        return Qt::Key_Return;
    case VK_ESCAPE:
        return Qt::Key_Escape;
    case VK_SPACE:
        return Qt::Key_Space;
    case VK_LEFT:
        return Qt::Key_Left;
    case VK_UP:
        return Qt::Key_Up;
    case VK_RIGHT:
        return Qt::Key_Right;
    case VK_DOWN:
        return Qt::Key_Down;
    case VK_DELETE:
        return Qt::Key_Delete;
    default:
        return 0;
    }
}

}  // namespace

namespace usertest {

std::u16string ControlText(HWND control)
{
    const Target t = Get(control);
    if (t.window == nullptr)
        return {};
    QWidget* w = t.view->widget;
    switch (t.window->kind) {
    case Kind::Button:
        return view::FromQt(static_cast<QPushButton*>(w)->text());
    case Kind::Static:
        return view::FromQt(static_cast<QLabel*>(w)->text());
    case Kind::Edit:
        return view::FromQt(static_cast<QLineEdit*>(w)->text());
    case Kind::ComboBox:
        return view::FromQt(static_cast<QComboBox*>(w)->currentText());
    default:
        // Other child controls have no common Qt text property, so the layer's stored text is
        // used; a top-level window gives its title.
        return t.window->child ? t.window->text : view::FromQt(w->windowTitle());
    }
}

std::vector<std::u16string> ListLines(HWND control)
{
    std::vector<std::u16string> lines;
    const Target t = Get(control);
    if (auto* list = As<QListWidget>(t, Kind::ListBox)) {
        for (int i = 0; i < list->count(); ++i)
            lines.push_back(view::FromQt(list->item(i)->text()));
    } else if (auto* combo = As<QComboBox>(t, Kind::ComboBox)) {
        for (int i = 0; i < combo->count(); ++i)
            lines.push_back(view::FromQt(combo->itemText(i)));
    }
    return lines;
}

int Selection(HWND control)
{
    const Target t = Get(control);
    if (auto* list = As<QListWidget>(t, Kind::ListBox)) {
        // Asks for the selected items, not the current row, because Qt can have a current row that
        // is not selected.
        const auto selected = list->selectedItems();
        return selected.isEmpty() ? -1 : list->row(selected.front());
    }
    if (auto* combo = As<QComboBox>(t, Kind::ComboBox))
        return combo->currentIndex();
    return -1;
}

std::vector<std::u16string> TreeChildren(HWND tree, HTREEITEM parent)
{
    std::vector<std::u16string> texts;
    const Target t = Get(tree);
    auto* widget = As<QTreeWidget>(t, Kind::Tree);
    if (widget == nullptr)
        return texts;
    const bool top = parent == nullptr || parent == TVI_ROOT;
    // Qt hangs the top-level items under an invisible root, so both cases can be read as children
    // of an item. An unknown parent leaves item null and the loop does not run.
    QTreeWidgetItem* item = top ? widget->invisibleRootItem() : ShownItem(t, parent);
    for (int i = 0; item != nullptr && i < item->childCount(); ++i)
        texts.push_back(view::FromQt(item->child(i)->text(0)));
    return texts;
}

std::vector<std::u16string> SoftKeys(HWND window)
{
    std::vector<std::u16string> texts;
    for (QPushButton* key : SoftKeyButtons(window))
        texts.push_back(view::FromQt(key->text()));
    return texts;
}

// Unlike SoftKeys, this does not climb: a child window gives null even when its top-level window
// has a bar.
HWND MenuBarOf(HWND window)
{
    const layer::Window* w = layer::FindQuiet(window);
    return w != nullptr && !w->child ? w->menuBar : nullptr;
}

bool HasCaptionOk(HWND dialog)
{
    const Target t = Get(dialog);
    // isVisibleTo asks whether the button would show if the dialog did, so a dialog that is still
    // hidden can answer true.
    return t.window != nullptr && t.view->captionOk != nullptr && t.view->captionOk->isVisibleTo(t.view->widget);
}

bool ClickButton(HWND button)
{
    const Target t = Get(button);
    auto* widget = As<QPushButton>(t, Kind::Button);
    if (widget == nullptr || !widget->isEnabled() || !layer::IsShown(*t.window))
        return false;
    widget->click();
    return true;
}

bool ClickDlgButton(HWND dialog, int id)
{
    return ClickButton(GetDlgItem(dialog, id));
}

// Goes straight to the window procedure, so it works without any menu entry or key for the
// command. The id travels in the low 16 bits of wParam; the zero high word is the notification
// code.
LRESULT SendCommand(HWND window, int id)
{
    return SendMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

bool TypeText(HWND edit, LPCWSTR text)
{
    const Target t = Get(edit);
    auto* combo = As<QComboBox>(t, Kind::ComboBox);
    // A combo box that is not editable has no line edit, so it ends in the refusal below.
    auto* widget = combo != nullptr ? combo->lineEdit() : As<QLineEdit>(t, Kind::Edit);
    if (widget == nullptr || !widget->isEnabled() || widget->isReadOnly())
        return false;
    // Inserting over a full selection replaces the old text and passes the field's validator and
    // length limit, as typing does.
    widget->selectAll();
    widget->insert(view::ToQt(layer::Text(text)));
    return true;
}

bool ChooseEntry(HWND control, int index)
{
    const Target t = Get(control);
    if (auto* list = As<QListWidget>(t, Kind::ListBox)) {
        if (index < 0 || index >= list->count())
            return false;
        list->setCurrentRow(index);
        return true;
    }
    if (auto* table = As<QTreeWidget>(t, Kind::ListView)) {
        QTreeWidgetItem* row = table->topLevelItem(index);
        if (row == nullptr)
            return false;
        table->setCurrentItem(row);
        return true;
    }
    if (auto* combo = As<QComboBox>(t, Kind::ComboBox)) {
        if (index < 0 || index >= combo->count())
            return false;
        combo->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which Qt keeps for the user's choice, so it is
        // emitted here, also when the entry was already the current one.
        emit combo->activated(index);
        return true;
    }
    return false;
}

bool ExpandTreeItem(HWND tree, HTREEITEM item)
{
    const Target t = Get(tree);
    auto* widget = As<QTreeWidget>(t, Kind::Tree);
    QTreeWidgetItem* shown = widget != nullptr ? ShownItem(t, item) : nullptr;
    if (shown == nullptr)
        return false;
    widget->expandItem(shown);
    return true;
}

bool CollapseTreeItem(HWND tree, HTREEITEM item)
{
    const Target t = Get(tree);
    auto* widget = As<QTreeWidget>(t, Kind::Tree);
    QTreeWidgetItem* shown = widget != nullptr ? ShownItem(t, item) : nullptr;
    if (shown == nullptr)
        return false;
    widget->collapseItem(shown);
    return true;
}

bool ClickTreeItem(HWND tree, HTREEITEM item)
{
    const Target t = Get(tree);
    auto* widget = As<QTreeWidget>(t, Kind::Tree);
    QTreeWidgetItem* shown = widget != nullptr ? ShownItem(t, item) : nullptr;
    if (shown == nullptr)
        return false;
    widget->setCurrentItem(shown);
    return true;
}

// Looks in a QMenuBar inside the bar first, then among the soft keys. Menus are searched without
// being popped up, and disabled top entries and keys are passed over.
bool ChooseMenuCommand(HWND window, UINT command)
{
    // A desktop window's menu bar: its menus' items.
    const layer::Window* w = layer::TopLevelOf(layer::FindQuiet(window));
    if (Target bar = Get(w != nullptr ? w->menuBar : nullptr); bar.window != nullptr)
        if (auto* menuBar = bar.view->widget->findChild<QMenuBar*>())
            for (QAction* top : menuBar->actions())
                if (QMenu* menu = top->menu(); menu != nullptr && top->isEnabled())
                    if (QAction* action = FindAction(menu, command)) {
                        action->trigger();
                        return true;
                    }
    for (QPushButton* key : SoftKeyButtons(window)) {
        if (!key->isEnabled())
            continue;
        // A key with a menu stands for the menu's entries; its own command is compared only when
        // it has none.
        if (QMenu* menu = key->menu()) {
            if (QAction* action = FindAction(menu, command)) {
                action->trigger();
                return true;
            }
        } else if (key->property("korvaloCommand").toUInt() == command) {
            key->click();
            return true;
        }
    }
    return false;
}

bool PressCaptionOk(HWND dialog)
{
    const Target t = Get(dialog);
    if (t.window == nullptr || !HasCaptionOk(dialog) || !t.view->captionOk->isEnabled())
        return false;
    t.view->captionOk->click();
    return true;
}

// True means the window was asked to close; whether it did is not reported, since a close event
// can be refused.
bool PressCloseButton(HWND window)
{
    const Target t = Get(window);
    if (t.window == nullptr || t.window->child || t.window->kind == Kind::MenuBar)
        return false;
    t.view->widget->close();
    return true;
}

bool PressKey(HWND window, int virtualKey, bool control, bool shift)
{
    const Target t = Get(window);
    const int key = QtKey(virtualKey);
    if (t.window == nullptr || key == 0)
        return false;
    QWidget* target = t.view->client != nullptr ? t.view->client.data() : t.view->widget.data();
    QWidget* focus = QApplication::focusWidget();
    // Focus inside the window wins; with the focus elsewhere or nowhere, the client area or the
    // whole widget gets the key. isAncestorOf does not count the widget itself, hence the separate
    // comparison.
    if (focus != nullptr && (focus == target || target->isAncestorOf(focus)))
        target = focus;
    Qt::KeyboardModifiers mods;
    if (control)
        mods |= Qt::ControlModifier;
    if (shift)
        mods |= Qt::ShiftModifier;
    // The events carry no text, so a letter sent this way acts as a key, not as typed input;
    // TypeText enters text.
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
    return true;
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    layer::EnsureReady();
    QTimer tick;  // bounds each wait, so that the time-out is seen
    tick.start(5);
    QElapsedTimer clock;
    clock.start();
    // done is asked before the clock, so a condition already met succeeds even with a time-out of
    // 0. With 100, the wait is given up at the first check that reads 101 ms or more.
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        if (!layer::PumpOnce(true))
            view::ProcessEvents(true);
    }
    return true;
}

namespace {

// Stores the rows in the order Pixels::At expects: at width 100, pixel (3, 2) is entry 203. RGB32
// keeps 0xFF in the top byte, which the mask removes, so white is stored as 0xFFFFFF.
Pixels PixelsOf(const QPixmap& grabbed)
{
    Pixels pixels;
    const QImage image = grabbed.toImage().convertToFormat(QImage::Format_RGB32);
    pixels.width = image.width();
    pixels.height = image.height();
    pixels.rgb.reserve(static_cast<std::size_t>(pixels.width) * pixels.height);
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            pixels.rgb.push_back(row[x] & 0xFFFFFFu);
    }
    return pixels;
}

}  // namespace

Pixels GrabWindow(HWND hwnd)
{
    const Target t = Get(hwnd);
    if (t.window == nullptr)
        return Pixels{};
    // Prefers the client widget, which leaves out the caption and menu bar that SaveWindowPng
    // includes.
    QWidget* widget = t.view->client != nullptr ? t.view->client.data() : t.view->widget.data();
    return PixelsOf(widget->grab());
}

Pixels GrabListCell(HWND list, int row, int column)
{
    auto* table = As<QTreeWidget>(Get(list), Kind::ListView);
    QTreeWidgetItem* item = table != nullptr ? table->topLevelItem(row) : nullptr;
    if (item == nullptr || column < 0 || column >= table->columnCount())
        return Pixels{};
    // Scroll before measuring: visualRect is relative to the viewport and changes with the scroll
    // position. The grab is taken from the viewport for the same reason.
    table->scrollToItem(item);
    const QRect cell = table->visualRect(table->indexFromItem(item, column));
    return cell.isEmpty() ? Pixels{} : PixelsOf(table->viewport()->grab(cell));
}

bool SaveWindowPng(HWND hwnd, const char* path)
{
    const Target t = Get(hwnd);
    return t.window != nullptr && path != nullptr && t.view->widget->grab().save(QString::fromUtf8(path), "PNG");
}

}  // namespace usertest
