#include "app/Desktop/WindowPlacement.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "app/Desktop/WindowSystem.hpp"
#include "app/core/Viewer/Window/ViewerGeometry.hpp"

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
        const QMargins frame = frameOf(window);
        const QSize room = area.size().shrunkBy(frame);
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

}  // namespace

QRect WindowPlacement::availableArea(const QWidget& window)
{
    const QScreen* screen =
        window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect();
}

void WindowPlacement::centreOnScreen(QWidget& window)
{
    const QRect available = availableArea(window);
    if (available.isEmpty()) {
        return;
    }
    QRect area(QPoint(), window.size());
    area.moveCenter(available.center());
    window.move(area.topLeft());
}

QMargins WindowPlacement::frameMargins(const QWidget& window)
{
    const QMargins frame = frameOf(window);
    if (frame.isNull() && WindowSystem::wayland()) {
        return kUnseenFrame;
    }
    return frame;
}

QSize WindowPlacement::limitedSize(const QWidget& window, QSize wanted)
{
    const QRect area = availableArea(window);
    if (area.isEmpty()) {
        return wanted;
    }
    const QMargins frame = frameMargins(window);
    const QSize room = frame.isNull()
                           ? QSize(static_cast<int>(area.width() * viewerGeometry::kScreenShare),
                                   static_cast<int>(area.height() * viewerGeometry::kScreenShare))
                           : area.size().shrunkBy(frame);
    return wanted.boundedTo(room);
}

void WindowPlacement::keepOnScreenWhenFramed(QWidget& window) { new FrameWatch(window); }

}  // namespace app
