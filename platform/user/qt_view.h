// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt side's own records: the widgets that show one window, and helpers shared by the Qt files.
// Qt headers come first: the platform's macros must not reach them.
#pragma once

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTreeWidgetItem>
#include <QWidget>

#include <map>

#include "platform/user/view.h"

namespace view {

struct View {
    HWND hwnd = nullptr;
    QPointer<QWidget> widget;  // what shows the window: its frame, control, surface or menu bar
    QPointer<QWidget> client;  // where its children go and what a grab reads
    QPointer<QWidget> caption;
    QPointer<QLabel> captionTitle;
    QPointer<QPushButton> captionOk;
    QImage surface;  // what the window painted, for windows that paint themselves
    bool updating = false;  // the layer is changing the widget: its signals are not the user's
    std::map<std::uintptr_t, QTreeWidgetItem*> items;
};

View* Of(const layer::Window& w);
View* Of(HWND hwnd);
// The window a widget shows, looking up through its parents.
HWND WindowOf(const QWidget* widget);

QString ToQt(const std::u16string& text);
std::u16string FromQt(const QString& text);
QFont DialogQFont(const std::u16string& face, int pointSize);
QColor ColourOf(COLORREF c);
COLORREF ColourOfBrush(HBRUSH brush, bool* isNull);

QIcon IconOf(HICON icon);
// An image list's icon at index; none for a bad list or index.
QIcon ImageListIcon(HIMAGELIST list, int index);
QImage BitmapOf(HBITMAP bitmap);

// Marks the layer's own changes to a widget so that its signals are not taken for user input.
class Updating {
public:
    explicit Updating(View* v) : v_(v), was_(v != nullptr && v->updating)
    {
        if (v_ != nullptr)
            v_->updating = true;
    }
    ~Updating()
    {
        if (v_ != nullptr)
            v_->updating = was_;
    }
    Updating(const Updating&) = delete;
    Updating& operator=(const Updating&) = delete;

private:
    View* v_;
    bool was_;
};

// Makes MessageBoxW show a real box.
void InstallMessageBox();

// Widgets and objects of destroyed windows wait here until no Qt callback is running.
void Bury(QObject* object);

}  // namespace view
