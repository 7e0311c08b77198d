#include "app/Viewer/Picture/X11PicturePut.hpp"

#include <QCoreApplication>
#include <QVarLengthArray>
#include <algorithm>

#include <xcb/shm.h>

#include "app/Theme/X11ShmMemory.hpp"

namespace app {

std::unique_ptr<X11PicturePut> X11PicturePut::make()
{
    auto memory = X11ShmMemory::install();
    if (!memory) {
        return nullptr;
    }
    return std::unique_ptr<X11PicturePut>(new X11PicturePut(std::move(memory)));
}

X11PicturePut::X11PicturePut(std::shared_ptr<X11ShmMemory> memory) : m_memory(std::move(memory))
{
    xcb_connection_t* connection = m_memory->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    m_gc = xcb_generate_id(connection);
    // Made on the root window, so it serves every 24-bit window of the screen.
    const std::uint32_t noExposures = 0;
    xcb_create_gc(connection, m_gc, screen->root, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11PicturePut::~X11PicturePut()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
    xcb_free_gc(m_memory->connection(), m_gc);
    xcb_flush(m_memory->connection());
    // The reports of puts still pending will not be heard: the buffers are
    // let go now. The server reads a put before any later request of this
    // connection, so the next paint of such a buffer can only come after it.
}

bool X11PicturePut::put(xcb_window_t window, const std::shared_ptr<kit::PixelSurface>& surface,
                        QPoint origin, const QRegion& area)
{
    const std::uint32_t segment = m_memory->segmentOf(*surface);
    if (segment == 0) {
        return false;
    }
    const QRegion clipped =
        area.intersected(QRect(origin, QSize(surface->width(), surface->height())));
    if (clipped.isEmpty()) {
        return true;
    }
    xcb_connection_t* connection = m_memory->connection();
    const QRect bounds = clipped.boundingRect();
    QVarLengthArray<xcb_rectangle_t, 32> rects;
    for (const QRect& rect : clipped) {
        rects.append(xcb_rectangle_t{static_cast<std::int16_t>(rect.x() - bounds.x()),
                                     static_cast<std::int16_t>(rect.y() - bounds.y()),
                                     static_cast<std::uint16_t>(rect.width()),
                                     static_cast<std::uint16_t>(rect.height())});
    }
    xcb_set_clip_rectangles(connection, XCB_CLIP_ORDERING_YX_BANDED, m_gc,
                            static_cast<std::int16_t>(bounds.x()),
                            static_cast<std::int16_t>(bounds.y()),
                            static_cast<std::uint32_t>(rects.size()), rects.constData());
    // Read by the server from here until its report.
    m_pending.push_back(Pending{segment, kit::PixelSurface::OutsideRead(surface)});
    xcb_shm_put_image(
        connection, window, m_gc, static_cast<std::uint16_t>(surface->bytesPerRow() / 4),
        static_cast<std::uint16_t>(surface->height()),
        static_cast<std::uint16_t>(bounds.x() - origin.x()),
        static_cast<std::uint16_t>(bounds.y() - origin.y()),
        static_cast<std::uint16_t>(bounds.width()), static_cast<std::uint16_t>(bounds.height()),
        static_cast<std::int16_t>(bounds.x()), static_cast<std::int16_t>(bounds.y()), 24,
        XCB_IMAGE_FORMAT_Z_PIXMAP, 1, segment, 0);
    xcb_flush(connection);
    return true;
}

bool X11PicturePut::nativeEventFilter(const QByteArray& eventType, void* message,
                                      qintptr* /*result*/)
{
    if (eventType != "xcb_generic_event_t" || m_pending.empty()) {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != m_memory->completionEvent()) {
        return false;
    }
    const auto* done = reinterpret_cast<const xcb_shm_completion_event_t*>(event);
    const auto found = std::find_if(m_pending.begin(), m_pending.end(),
                                    [&](const Pending& p) { return p.segment == done->shmseg; });
    if (found == m_pending.end()) {
        // Another view's put.
        return false;
    }
    m_pending.erase(found);
    return true;
}

}  // namespace app
