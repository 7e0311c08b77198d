/*
 * Collects the areas a widget painted, in window coordinates, and once per event-loop turn begins
 * and ends a backing-store paint over them so the X11 round trip happens early.
 */
#include "app/Viewer/Picture/FlushedAreaSync.hpp"

#include <QBackingStore>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWidget>
#include <QWindow>
#include <utility>

#include "app/Desktop/WindowSystem.hpp"

namespace app {

FlushedAreaSync::FlushedAreaSync(QWidget& widget) : m_widget(widget), m_enabled(WindowSystem::x11())
{}

void FlushedAreaSync::painted(const QRegion& region)
{
    if (!m_enabled || region.isEmpty()) {
        return;
    }
    // Offset to the window because the backing store belongs to the top-level window; widget
    // coordinates would name the wrong area.
    m_pending += region.translated(m_widget.mapTo(m_widget.window(), QPoint(0, 0)));
    if (m_scheduled) {
        return;
    }
    m_scheduled = true;
    // Queued, so it runs after the flush that follows this paint.
    QMetaObject::invokeMethod(
        &m_widget, [this] { settle(); }, Qt::QueuedConnection);
}

void FlushedAreaSync::settle()
{
    m_scheduled = false;
    // Taken before the early returns, so areas of a paint that cannot settle are dropped, not kept
    // for later.
    const QRegion pending = std::exchange(m_pending, QRegion());
    const QWidget* window = m_widget.window();
    QBackingStore* store = m_widget.backingStore();
    const QWindow* handle = window->windowHandle();
    if (store == nullptr || handle == nullptr || !window->isVisible() ||
        handle->format().hasAlpha()) {
        return;
    }
    // Clipped to the window, since it may have shrunk since the paint.
    const QRegion area = pending.intersected(window->rect());
    if (!area.isEmpty()) {
        store->beginPaint(area);
        store->endPaint();
    }
}

}  // namespace app
