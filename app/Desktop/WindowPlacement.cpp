#include "app/Desktop/WindowPlacement.hpp"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QMoveEvent>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QResizeEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include <xcb/xcb.h>

#include "app/Desktop/WindowSystem.hpp"

namespace app {
namespace {

// The frame a Wayland compositor may draw around a window without saying how
// large: a title bar above the content and a border at each side. As much
// again is kept below, since a compositor that centres a new window centres
// its content and hangs the title bar above it (sway does; its title bar is
// 25 pixels high with its own font, openbox's 24).
constexpr QMargins kUnseenFrame(4, 30, 4, 30);

// The frame around the content, as Qt knows it now: empty before the window
// manager framed the window, and where the compositor draws it.
QMargins frameOf(const QWidget& window)
{
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                    outer.right() - inner.right(), outer.bottom() - inner.bottom());
}

// Watches the window until its frame is known, then places it once.
class FrameWatch final : public QObject
{
public:
    explicit FrameWatch(QWidget& window) : QObject(&window), m_window(&window)
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The window manager's reparenting shows as a move or a resize.
        const auto type = event->type();
        if (watched == m_window && m_window->isVisible() &&
            (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show) &&
            !frameOf(*m_window).isNull()) {
            m_window->removeEventFilter(this);
            place(*m_window);
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static void place(QWidget& window)
    {
        const QRect area = WindowPlacement::availableArea(window);
        if (area.isEmpty()) {
            return;
        }
        const QSize room = WindowPlacement::availableRoom(window);
        const QSize content = window.size();
        const QSize fitted = content.boundedTo(room).expandedTo(window.minimumSize());
        if (fitted != content) {
            window.resize(fitted);
        }
        // The whole frame on the area.
        const QRect outer = window.frameGeometry();
        const int x =
            std::clamp(outer.x(), area.x(), std::max(area.x(), area.right() + 1 - outer.width()));
        const int y =
            std::clamp(outer.y(), area.y(), std::max(area.y(), area.bottom() + 1 - outer.height()));
        if (x != outer.x() || y != outer.y()) {
            window.move(x, y);
        }
    }

    QPointer<QWidget> m_window;
};

// Limits a dialog to its screen's room each time it is about to show: its
// layout has sized it by then, and Qt maps it only after this event (a
// dialog centres itself over its parent after it too). A chooser that
// wanted its list's columns whole at a fixed size was larger than the
// screen at scale 2 on a 1024 x 768 screen, its buttons off the screen.
class ShowWatch final : public QObject
{
public:
    explicit ShowWatch(QWidget& dialog) : QObject(&dialog), m_dialog(dialog)
    {
        dialog.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_dialog && event->type() == QEvent::Show && !event->spontaneous()) {
            const QSize limited = WindowPlacement::limitedSize(m_dialog, m_dialog.size());
            if (limited != m_dialog.size()) {
                m_dialog.resize(limited);
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // The watch's parent.
    QWidget& m_dialog;
};

// Brings the widget back to its X11 window's geometry when the window
// manager refuses a move or resize. The refusal is a ConfigureNotify of the
// geometry the window keeps; Qt 6.4's xcb plugin takes it for the window
// but, where it is the geometry last reported (i3 sends it again as a
// synthetic event), sends neither the window nor its widget a resize or
// move, and the widget keeps the size and place it asked for: i3 kept a
// tiled viewer 956 pixels wide while the viewer laid out its toolbar and
// picture 1626 pixels wide, cut after "View only". Qt's own source said so
// beside QXcbWindow::handleConfigureNotifyEvent (qxcbwindow.cpp, Qt 5):
// "FIXME: In the case of the requestedGeometry not matching the
// actualGeometry due to e.g. the window manager applying restrictions to the
// geometry, the application will never see a move/resize event if the
// actualGeometry is the same as the current geometry, and may think the
// requested geometry was fulfilled." Qt 6's qxcbwindow.cpp no longer has
// that comment, but Qt 6.4.2 (Debian 12's 6.4.2+dfsg) still behaves so;
// no other Qt version has been seen here. So after each ConfigureNotify of
// the window, once Qt has taken it, a widget whose geometry is not its
// window's is told of the window's, as Qt tells it of a new one: no request
// goes back to the window manager. Where Qt sends the resize itself, the
// two geometries already agree and this does nothing.
class RefusalFollower final : public QObject, public QAbstractNativeEventFilter
{
public:
    explicit RefusalFollower(QWidget& window) : QObject(&window), m_window(&window)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~RefusalFollower() override
    {
        if (QCoreApplication* application = QCoreApplication::instance()) {
            application->removeNativeEventFilter(this);
        }
    }

    RefusalFollower(const RefusalFollower&) = delete;
    RefusalFollower& operator=(const RefusalFollower&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (m_followPending || type != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks an event another client sent, as the window
        // manager sends its answer to a request it refuses.
        constexpr std::uint8_t kSent = 0x80;
        if ((event->response_type & ~kSent) != XCB_CONFIGURE_NOTIFY) {
            return false;
        }
        const auto* configure = reinterpret_cast<const xcb_configure_notify_event_t*>(event);
        const WId id = m_window->internalWinId();
        if (id == 0 || configure->window != id) {
            return false;
        }
        m_followPending = true;
        QMetaObject::invokeMethod(
            this, [this] { follow(); }, Qt::QueuedConnection);
        return false;
    }

private:
    void follow()
    {
        m_followPending = false;
        QWindow* handle = m_window->windowHandle();
        if (handle == nullptr || !m_window->isVisible()) {
            return;
        }
        const QRect actual = handle->geometry();
        const QRect asked = m_window->geometry();
        // The window's widget takes its window's geometry at these events.
        if (actual.size() != asked.size()) {
            QResizeEvent resized(actual.size(), asked.size());
            QCoreApplication::sendEvent(handle, &resized);
        }
        if (actual.topLeft() != asked.topLeft()) {
            QMoveEvent moved(actual.topLeft(), asked.topLeft());
            QCoreApplication::sendEvent(handle, &moved);
        }
    }

    // The follower's parent.
    QWidget* m_window;
    bool m_followPending = false;
};

}  // namespace

namespace WindowPlacement {

QRect availableArea(const QWidget& window)
{
    const QScreen* screen =
        window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

void centreOnScreen(QWidget& window)
{
    const QRect available = availableArea(window);
    if (available.isEmpty()) {
        return;
    }
    QRect area(QPoint(), window.size());
    area.moveCenter(available.center());
    window.move(area.topLeft());
}

QMargins frameMargins(const QWidget& window)
{
    QMargins frame = frameOf(window);
    // A dialog gets the frame of the window it belongs to, near enough.
    if (frame.isNull() && window.isWindow() && window.parentWidget() != nullptr) {
        frame = frameOf(*window.parentWidget()->window());
    }
    if (frame.isNull() && WindowSystem::wayland()) {
        return kUnseenFrame;
    }
    return frame;
}

QSize availableRoom(const QWidget& window, double unframedShare)
{
    const QRect area = availableArea(window);
    if (area.isEmpty()) {
        return {};
    }
    const QMargins frame = frameMargins(window);
    if (frame.isNull()) {
        return {static_cast<int>(area.width() * unframedShare),
                static_cast<int>(area.height() * unframedShare)};
    }
    // Qt gives the frame in whole logical pixels: at a fractional scale it
    // can come out short of the device pixels it takes (openbox's 20-pixel
    // title bar is 13 at scale 1.5), and the frame then ran a pixel past
    // the screen's edge. A pixel more on each axis keeps it on the area.
    const qreal ratio = window.devicePixelRatioF();
    const int slack = ratio == std::floor(ratio) ? 0 : 1;
    return area.size().shrunkBy(frame) - QSize(slack, slack);
}

QSize limitedSize(const QWidget& window, QSize wanted, double unframedShare)
{
    const QSize room = availableRoom(window, unframedShare);
    return room.isEmpty() ? wanted : wanted.boundedTo(room);
}

QSize steppedMinimum(const QWidget& window, QSize least, QSize size)
{
    const qreal ratio = window.devicePixelRatioF();
    const int step = qRound(ratio);
    // The first length from `low` whose device pixels are a whole number of
    // steps short of `target`'s.
    const auto stepped = [&](int low, int target) {
        for (int length = low; length < low + 2 * step && length < target; ++length) {
            if ((qRound(target * ratio) - qRound(length * ratio)) % step == 0) {
                return length;
            }
        }
        return std::min(low, target);
    };
    if (step <= 1) {
        return least.boundedTo(size);
    }
    return {stepped(least.width(), size.width()), stepped(least.height(), size.height())};
}

void keepOnScreenWhenFramed(QWidget& window)
{
    // Qt places a dialog over its parent's window itself, on the screen's
    // available area (QDialog::adjustPosition, as it shows): a second
    // placement once framed would only repeat it. A window of its own (the
    // main window, a viewer, the About window) and a dialog without a
    // parent are the program's to keep on the screen.
    if (qobject_cast<QDialog*>(&window) != nullptr && window.parentWidget() != nullptr) {
        return;
    }
    new FrameWatch(window);
}

void keepWithinScreen(QWidget& dialog)
{
    new ShowWatch(dialog);
    keepOnScreenWhenFramed(dialog);
}

void followWindowManager(QWidget& window)
{
    if (WindowSystem::x11()) {
        new RefusalFollower(window);
    }
}

}  // namespace WindowPlacement
}  // namespace app
