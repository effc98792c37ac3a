// SPDX-License-Identifier: GPL-3.0-or-later
// MessageBoxW as a real box. A box asked for on another thread is shown by the UI thread, which
// goes on running; only the asking thread waits for the answer.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/user/qt_view.h"

#include "platform/kernel/message_box.h"

namespace view {
namespace {

struct Asked {
    HWND owner;
    std::u16string text;
    std::u16string caption;
    UINT type;
};

struct Pending {
    std::mutex lock;
    std::condition_variable answered;
    bool finished = false;
    int answer = IDOK;
    Asked seen;
    HWND disabledOwner = nullptr;
    QPointer<QMessageBox> box;
};

QMessageBox::StandardButtons Buttons(UINT type)
{
    switch (type & 0x0Fu) {
    case MB_OKCANCEL:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_YESNOCANCEL:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MB_YESNO:
        return QMessageBox::Yes | QMessageBox::No;
    default:
        return QMessageBox::Ok;
    }
}

QMessageBox::Icon IconFor(UINT type)
{
    switch (type & 0xF0u) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

int AnswerOf(QMessageBox::StandardButton button)
{
    switch (button) {
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDOK;
    }
}

bool Finished(Pending& p)
{
    std::lock_guard guard(p.lock);
    return p.finished;
}

// On the UI thread: gives the owner back its input and hands the answer to the waiting thread.
void Finish(const std::shared_ptr<Pending>& p, int answer)
{
    if (Finished(*p))
        return;
    if (IsWindow(p->disabledOwner))
        EnableWindow(p->disabledOwner, TRUE);
    if (p->box != nullptr) {
        p->box->hide();
        Bury(p->box);
    }
    {
        std::lock_guard guard(p->lock);
        p->answer = answer;
        p->finished = true;
    }
    p->answered.notify_all();
}

// On the UI thread: the box is modal to its owner, which stays disabled while it is up.
void Open(const std::shared_ptr<Pending>& p)
{
    if (layer::Window* owner = layer::TopLevelOf(layer::FindQuiet(p->seen.owner))) {
        if (IsWindowEnabled(owner->handle)) {
            p->disabledOwner = owner->handle;
            EnableWindow(owner->handle, FALSE);
        }
    }
    const UINT type = p->seen.type;
    auto* box = new QMessageBox(IconFor(type), ToQt(p->seen.caption), ToQt(p->seen.text), Buttons(type));
    box->setWindowModality(Qt::ApplicationModal);
    p->box = box;
    QObject::connect(box, &QDialog::finished, box, [p, box](int) {
        layer::CallbackScope scope;
        QAbstractButton* button = box->clickedButton();
        // Closed without a button: the box's only answer, or Cancel when it offers a choice.
        const int fallback = (p->seen.type & 0x0Fu) == 0 ? IDOK : IDCANCEL;
        Finish(p, button != nullptr ? AnswerOf(box->standardButton(button)) : fallback);
    });
    box->show();
}

int Present(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    auto p = std::make_shared<Pending>();
    p->seen = Asked{owner, layer::Text(text), layer::Text(caption), type};
    if (OnUiThread()) {
        Open(p);
        // The loop goes on dispatching, as a box does on the handheld; WM_QUIT closes the box.
        while (!Finished(*p)) {
            if (!layer::PumpOnce(true))
                Finish(p, IDOK);
        }
        return p->answer;
    }
    QMetaObject::invokeMethod(
        qApp,
        [p] {
            layer::CallbackScope scope;
            Open(p);
        },
        Qt::QueuedConnection);
    std::unique_lock guard(p->lock);
    p->answered.wait(guard, [&] { return p->finished; });
    return p->answer;
}

}  // namespace

void InstallMessageBox()
{
    SetMessageBoxPresenter(Present);
}

}  // namespace view
