// SPDX-License-Identifier: GPL-3.0-or-later
// The one message-box hook. It sits in front of whatever presents boxes: without windows it answers
// in place of the box; with them it hands the box on to the real presenter and, once the box is up,
// runs the hook and presses the button that matches the answer.
#include "platform/testing.h"

#include <deque>
#include <mutex>

#include "platform/kernel/message_box.h"

#ifdef KORVALO_TESTING_WINDOWS
#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "platform/user/layer.h"
#endif

namespace usertest {
namespace {

using Hook = std::function<int(const ShownMessageBox&)>;

struct HandedOn {
    ShownMessageBox box;
    Hook hook;
};

struct State {
    std::mutex lock;
    Hook hook;
    BoxDisplay display = BoxDisplay::Real;
    bool installed = false;
    MessageBoxPresenter next = nullptr;  // the presenter the hook sits in front of
    std::deque<HandedOn> handedOn;       // boxes given to the real presenter, not yet up
    std::vector<ShownMessageBox> seen;
};

State& TheState()
{
    static State* state = new State;  // never destroyed: detached threads may ask for boxes at exit
    return *state;
}

bool OnUiThread()
{
#ifdef KORVALO_TESTING_WINDOWS
    return QCoreApplication::instance() != nullptr && QThread::currentThread() == qApp->thread();
#else
    return false;
#endif
}

int Hooked(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    State& s = TheState();
    std::unique_lock guard(s.lock);
    const Hook hook = s.hook;
    const MessageBoxPresenter next = s.next;
    const BoxDisplay display = s.display;
    if (!hook) {
        guard.unlock();
        return next != nullptr ? next(owner, text, caption, type) : IDOK;
    }
    const ShownMessageBox box{owner, text, caption, type, OnUiThread()};
#ifdef KORVALO_TESTING_WINDOWS
    if (display == BoxDisplay::Real && next != nullptr && QCoreApplication::instance() != nullptr) {
        s.handedOn.push_back({box, hook});
        guard.unlock();
        return next(owner, text, caption, type);
    }
#endif
    guard.unlock();
    return hook(box);
}

#ifdef KORVALO_TESTING_WINDOWS
QMessageBox::StandardButton ButtonFor(int answer)
{
    switch (answer) {
    case IDCANCEL:
        return QMessageBox::Cancel;
    case IDYES:
        return QMessageBox::Yes;
    case IDNO:
        return QMessageBox::No;
    default:
        return QMessageBox::Ok;
    }
}

// Sees every message box that comes up and answers those handed on by the hook.
class BoxWatcher : public QObject {
protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(object))
                Answer(box);
        }
        return false;
    }

private:
    static void Answer(QMessageBox* box)
    {
        State& s = TheState();
        std::unique_lock guard(s.lock);
        const std::u16string text = box->text().toStdU16String();
        const std::u16string caption = box->windowTitle().toStdU16String();
        auto it = s.handedOn.begin();
        while (it != s.handedOn.end() && (it->box.text != text || it->box.caption != caption))
            ++it;
        if (it == s.handedOn.end())
            return;
        const HandedOn up = *it;
        s.handedOn.erase(it);
        guard.unlock();
        // Once the box's loop runs, as a user would answer it.
        QTimer::singleShot(0, box, [up, shown = QPointer<QMessageBox>(box)] {
            layer::CallbackScope scope;
            const int answer = up.hook(up.box);
            if (shown == nullptr)
                return;
            if (QAbstractButton* button = shown->button(ButtonFor(answer)))
                button->click();
            else
                shown->reject();
        });
    }
};

// The window system installs its presenter before its application exists; the hook goes back in
// front of it as the application starts.
void WindowSystemStarting()
{
    QCoreApplication::instance()->installEventFilter(new BoxWatcher);
    State& s = TheState();
    std::lock_guard guard(s.lock);
    if (s.installed)
        s.next = SetMessageBoxPresenter(Hooked);
}
Q_COREAPP_STARTUP_FUNCTION(WindowSystemStarting)
#endif

}  // namespace

void SetMessageBoxHook(std::function<int(const ShownMessageBox& box)> hook, BoxDisplay display)
{
    State& s = TheState();
    std::lock_guard guard(s.lock);
    s.hook = std::move(hook);
    s.display = display;
    s.seen.clear();
    if (s.hook && !s.installed) {
        s.next = SetMessageBoxPresenter(Hooked);
        s.installed = true;
    } else if (!s.hook && s.installed) {
        SetMessageBoxPresenter(s.next);
        s.next = nullptr;
        s.installed = false;
    }
}

void RecordMessageBoxes(int answer, std::function<void(const ShownMessageBox& box)> whileUp, BoxDisplay display)
{
    SetMessageBoxHook([answer, whileUp = std::move(whileUp)](const ShownMessageBox& box) {
        {
            State& s = TheState();
            std::lock_guard guard(s.lock);
            s.seen.push_back(box);
        }
        if (whileUp)
            whileUp(box);
        return answer;
    }, display);
}

int MessageBoxesSeen()
{
    State& s = TheState();
    std::lock_guard guard(s.lock);
    return static_cast<int>(s.seen.size());
}

bool GetMessageBoxSeen(int index, ShownMessageBox* box)
{
    State& s = TheState();
    std::lock_guard guard(s.lock);
    if (index < 0 || index >= static_cast<int>(s.seen.size()))
        return false;
    *box = s.seen[static_cast<std::size_t>(index)];
    return true;
}

}  // namespace usertest
