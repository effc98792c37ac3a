// SPDX-License-Identifier: GPL-3.0-or-later
// The dialog hook, from Qt's side: a modal dialog's frame being shown is seen by a filter on the
// application, and the hook runs once the dialog's own loop takes events.
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "platform/user/qt_view.h"

#include "platform/testing.h"
#include "platform/user/layer.h"

namespace usertest {
namespace {

std::function<void(HWND)>& DialogHook()
{
    static std::function<void(HWND)> hook;
    return hook;
}

// A modal dialog whose loop has not ended, shown by exactly this widget.
bool IsRunningModalDialog(HWND hwnd, const QWidget* widget)
{
    const layer::Window* w = layer::FindQuiet(hwnd);
    const view::View* v = w != nullptr ? view::Of(*w) : nullptr;
    return v != nullptr && v->widget == widget && w->dialog && w->dialog->modal && !w->dialog->ended &&
           !w->destroying;
}

class DialogWatcher : public QObject {
protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !object->isWidgetType() || !DialogHook())
            return false;
        auto* widget = static_cast<QWidget*>(object);
        const HWND dialog = view::WindowOf(widget);
        // Once for each dialog, however often it is shown.
        if (!IsRunningModalDialog(dialog, widget) || widget->property(HookRan).toBool())
            return false;
        widget->setProperty(HookRan, true);
        QTimer::singleShot(0, widget, [dialog, shown = QPointer<QWidget>(widget)] {
            const auto hook = DialogHook();
            if (hook && shown != nullptr && IsRunningModalDialog(dialog, shown)) {
                layer::CallbackScope scope;
                hook(dialog);
            }
        });
        return false;
    }

private:
    static constexpr const char* HookRan = "korvaloDialogHookRan";
};

}  // namespace

void SetDialogHook(std::function<void(HWND dialog)> hook)
{
    static DialogWatcher* watcher = nullptr;
    if (watcher == nullptr && hook) {
        layer::EnsureReady();
        watcher = new DialogWatcher;
        QCoreApplication::instance()->installEventFilter(watcher);
    }
    DialogHook() = std::move(hook);
}

}  // namespace usertest
