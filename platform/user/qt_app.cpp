// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt application behind the window system: its event loop, the wake from other threads, the
// screen, keyboard input, focus and activation, fonts and file descriptors to watch.
#include <clocale>

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QScreen>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QThread>

#include <atomic>
#include <vector>

#include "platform/user/qt_view.h"

#include "platform/kernel/message_queue.h"

// Fontconfig keeps its caches until the process ends and Qt never frees them: a leak report about
// them says nothing about this program, so builds with LeakSanitizer leave them out.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace view {
namespace {

// The handheld's screen: the compact style and font size its layouts were drawn for.
constexpr int ControlFontPixels = 11;
bool HandheldLook = false;

std::atomic<bool> WakePending{false};

class Waker : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User) {
            WakePending = false;
            return true;
        }
        return QObject::event(e);
    }
};

Waker* TheWaker = nullptr;

// The plain pointer keeps an object that waits here reachable; the guard says whether Qt already
// deleted it with its parent.
struct Buried {
    QObject* object;
    QPointer<QObject> alive;
};

std::vector<Buried>& Graveyard()
{
    static auto* graveyard = new std::vector<Buried>;  // never destroyed, like what it holds
    return *graveyard;
}

int VirtualKey(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return VK_F1 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Delete:
        return VK_DELETE;
    default:
        return 0;
    }
}

// Every key the user presses in one of the windows is queued for that window as the platform's key
// message; notify sees each key event once, at the widget it is first given to.
class Application : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* e) override
    {
        if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) &&
            QueueKey(qobject_cast<QWidget*>(receiver), static_cast<QKeyEvent*>(e)))
            return true;
        return QApplication::notify(receiver, e);
    }

private:
    // True when the key is the dialog manager's alone: Tab in a dialog moves the focus in template
    // order, not in Qt's.
    static bool QueueKey(const QWidget* widget, const QKeyEvent* key)
    {
        // A window that is none of the program's (an open drop-down, a menu, the desktop's folder
        // chooser) takes its own keys: Escape closes it, not the dialog behind it.
        if (widget != nullptr && !widget->window()->property("korvaloHwnd").isValid())
            return false;
        const int vk = VirtualKey(key->key());
        HWND hwnd = WindowOf(widget);
        if (vk == 0 || hwnd == nullptr)
            return false;
        if (const layer::Window* w = layer::FindQuiet(hwnd); w != nullptr && w->kind == layer::Kind::MenuBar)
            hwnd = w->parent;
        const Qt::KeyboardModifiers mods = key->modifiers();
        layer::PostKey(hwnd, key->type() == QEvent::KeyPress ? WM_KEYDOWN : WM_KEYUP, vk,
                       (mods & Qt::ControlModifier) != 0, (mods & Qt::ShiftModifier) != 0,
                       (mods & Qt::AltModifier) != 0);
        const layer::Window* top = layer::TopLevelOf(layer::FindQuiet(hwnd));
        return vk == VK_TAB && top != nullptr && top->dialog != nullptr && top->dialog->modal;
    }
};

void ConnectScreen(QScreen* screen)
{
    if (screen == nullptr)
        return;
    QObject::connect(screen, &QScreen::geometryChanged, TheWaker, [] {
        layer::CallbackScope scope;
        layer::ScreenChanged();
    });
}

void WakeFromQueue()
{
    Wake();
}

}  // namespace

void FollowScreen()
{
    if (HandheldLook || layer::OnDesktop())
        return;
    HandheldLook = true;
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font = QApplication::font();
    font.setPixelSize(ControlFontPixels);
    QApplication::setFont(font);
}

void EnsureApplication()
{
    if (TheWaker != nullptr)
        return;
    // Before the application exists, so that what starts with the application can wrap the presenter.
    InstallMessageBox();
    if (QApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "korvalo";
        static char* argv[] = {name, nullptr};
        new Application(argc, argv);  // lives as long as the process
    }
    // Qt takes the user's locale for everything; numbers must stay in the C form, or NMEA's "4807.038"
    // reads as 4807 and a track's coordinates are written with a decimal comma.
    std::setlocale(LC_NUMERIC, "C");
    FollowScreen();
    QApplication::setQuitOnLastWindowClosed(false);
    TheWaker = new Waker;
    QObject::connect(qApp, &QApplication::focusChanged, TheWaker, [](QWidget*, QWidget* now) {
        if (HWND hwnd = WindowOf(now))
            layer::NoteFocus(hwnd);
    });
    QObject::connect(qApp, &QGuiApplication::primaryScreenChanged, TheWaker, [](QScreen* screen) {
        ConnectScreen(screen);
        layer::CallbackScope scope;
        layer::ScreenChanged();
    });
    ConnectScreen(QGuiApplication::primaryScreen());
    SetPostedMessageWake(WakeFromQueue);
}

bool OnUiThread()
{
    return QCoreApplication::instance() != nullptr && QThread::currentThread() == qApp->thread();
}

void ProcessEvents(bool wait)
{
    QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
}

void Wake()
{
    if (TheWaker != nullptr && !WakePending.exchange(true))
        QCoreApplication::postEvent(TheWaker, new QEvent(QEvent::User));
}

void Bury(QObject* object)
{
    if (object != nullptr)
        Graveyard().push_back(Buried{object, object});
}

void CollectGarbage()
{
    if (layer::CallbackDepth() != 0 || Graveyard().empty())
        return;
    std::vector<Buried> dead;
    dead.swap(Graveyard());
    for (Buried& b : dead)
        delete b.alive.data();
}

void ScreenSize(int* width, int* height)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize size = screen != nullptr ? screen->size() : QSize(240, 320);
    *width = size.width();
    *height = size.height();
}

// On a desktop a template's font stands for the desktop's own, as the dialog font does on Windows.
QFont DialogQFont(const std::u16string& face, int pointSize)
{
    QFont font = QApplication::font();
    if (!HandheldLook)
        return font;
    if (!face.empty())
        font.setFamily(ToQt(face));
    if (pointSize > 0)
        font.setPixelSize((pointSize * 96 + 36) / 72);  // the handheld's 96 dots per inch
    return font;
}

void DialogBaseUnits(const std::u16string& face, int pointSize, int* baseX, int* baseY)
{
    const QFontMetrics metrics(DialogQFont(face, pointSize));
    const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    *baseX = std::max(1, (width / 26 + 1) / 2);
    *baseY = std::max(1, metrics.height());
}

int CaptionHeight()
{
    return QFontMetrics(QApplication::font()).height() + 10;
}

int MenuBarHeight()
{
    return QFontMetrics(QApplication::font()).height() + 14;
}

void* WatchReadable(int fd, std::function<void()> readable)
{
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [readable = std::move(readable)] {
        layer::CallbackScope scope;
        readable();
    });
    return notifier;
}

void StopWatching(void* token)
{
    auto* notifier = static_cast<QSocketNotifier*>(token);
    if (notifier == nullptr)
        return;
    notifier->setEnabled(false);
    Bury(notifier);
}

QString ToQt(const std::u16string& text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string FromQt(const QString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

HWND WindowOf(const QWidget* widget)
{
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const QVariant v = w->property("korvaloHwnd");
        if (v.isValid())
            return reinterpret_cast<HWND>(v.value<quintptr>());
    }
    return nullptr;
}

}  // namespace view
