#include "app/Viewer/Picture/X11PicturePut.hpp"

#include <QCoreApplication>
#include <cstdlib>
#include <limits>

#include <xcb/shm.h>

#include "app/Desktop/X11ShmMemory.hpp"
#include "app/core/Viewer/ViewerLog.hpp"

namespace app {
namespace {

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// The depth the put names; the buffer's words are its pixels only there.
constexpr std::uint8_t kDepth = 24;

// The scanline pad, in bits, of a window of `depth` and `visual` whose root
// is `root`, when the buffer's B, G, R, A words, put as they are, show the
// right colours there; none otherwise.
std::optional<std::uint8_t> scanlinePadOn(const xcb_setup_t* setup, xcb_window_t root,
                                          std::uint8_t depth, xcb_visualid_t visual)
{
    if (depth != kDepth || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        return std::nullopt;
    }
    std::optional<std::uint8_t> pad;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem != 0;
         xcb_format_next(&formats)) {
        if (formats.data->depth == depth) {
            pad = formats.data->bits_per_pixel == 32 ? std::optional(formats.data->scanline_pad)
                                                     : std::nullopt;
        }
    }
    if (!pad) {
        return std::nullopt;
    }
    for (auto screens = xcb_setup_roots_iterator(setup); screens.rem != 0;
         xcb_screen_next(&screens)) {
        if (screens.data->root != root) {
            continue;
        }
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem != 0;
             xcb_depth_next(&depths)) {
            if (depths.data->depth != depth) {
                continue;
            }
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem != 0;
                 xcb_visualtype_next(&visuals)) {
                const xcb_visualtype_t& type = *visuals.data;
                if (type.visual_id == visual) {
                    const bool words = type._class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                                       type.red_mask == 0xff0000 && type.green_mask == 0xff00 &&
                                       type.blue_mask == 0xff;
                    return words ? pad : std::nullopt;
                }
            }
        }
    }
    return std::nullopt;
}

}  // namespace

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
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11PicturePut::~X11PicturePut()
{
    QCoreApplication::instance()->removeNativeEventFilter(this);
    xcb_connection_t* connection = m_memory->connection();
    if (m_memory->connected()) {
        if (m_gc != 0) {
            xcb_free_gc(connection, m_gc);
        }
        // The reports of the puts still waiting will not be heard. Once the
        // server answers a later request it has read every one of them, so
        // their buffers may be painted again. With none waiting there is
        // nothing to wait for.
        if (m_queue.size() != 0) {
            std::free(
                xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        }
    }
    m_queue.clear();
}

xcb_gcontext_t X11PicturePut::contextFor(xcb_window_t window)
{
    if (window == m_window) {
        return m_gc;
    }
    xcb_connection_t* connection = m_memory->connection();
    if (m_gc != 0) {
        xcb_free_gc(connection, m_gc);
        m_gc = 0;
    }
    m_window = window;
    // Once per window: its depth, visual and screen never change.
    const auto attributesAsked = xcb_get_window_attributes(connection, window);
    const auto geometryAsked = xcb_get_geometry(connection, window);
    xcb_generic_error_t* error = nullptr;
    const ReplyPtr<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, attributesAsked, &error), &std::free);
    std::free(error);
    error = nullptr;
    const ReplyPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, geometryAsked, &error), &std::free);
    std::free(error);
    const auto pad = attributes && geometry
                         ? scanlinePadOn(xcb_get_setup(connection), geometry->root, geometry->depth,
                                         attributes->visual)
                         : std::nullopt;
    if (!pad) {
        return 0;
    }
    m_scanlinePad = *pad;
    // Made on the window itself, so it has the window's screen and depth.
    m_gc = xcb_generate_id(connection);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(connection, m_gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    return m_gc;
}

std::optional<X11PicturePut::Placement> X11PicturePut::place(std::size_t bytesPerRow, int height,
                                                             QPoint origin, const QRegion& area,
                                                             std::uint8_t scanlinePad)
{
    // The server takes a row to be totalWidth pixels rounded up to its
    // scanline pad. The buffers' rows are a multiple of 64 bytes
    // (PixelSurface), which every pad X servers use (8, 16 or 32 bits)
    // divides; a server with another pad would read them askew, so the
    // picture goes through Qt there.
    if (scanlinePad == 0 || bytesPerRow % 4 != 0 || bytesPerRow * 8 % scanlinePad != 0) {
        return std::nullopt;
    }
    constexpr long kMaxUnsigned = std::numeric_limits<std::uint16_t>::max();
    constexpr long kMinSigned = std::numeric_limits<std::int16_t>::min();
    constexpr long kMaxSigned = std::numeric_limits<std::int16_t>::max();
    const QRect bounds = area.boundingRect();
    const long totalWidth = static_cast<long>(bytesPerRow / 4);
    const long sourceX = long{bounds.x()} - origin.x();
    const long sourceY = long{bounds.y()} - origin.y();
    // Sizes kept to the signed range as well, so every clip rectangle's
    // offset from the corner fits too.
    if (totalWidth > kMaxUnsigned || height > kMaxUnsigned || sourceX < 0 ||
        sourceX > kMaxUnsigned || sourceY < 0 || sourceY > kMaxUnsigned ||
        bounds.x() < kMinSigned || bounds.y() < kMinSigned || bounds.width() > kMaxSigned ||
        bounds.height() > kMaxSigned || long{bounds.x()} + bounds.width() > kMaxSigned + 1 ||
        long{bounds.y()} + bounds.height() > kMaxSigned + 1) {
        return std::nullopt;
    }
    Placement placement;
    placement.totalWidth = static_cast<std::uint16_t>(totalWidth);
    placement.totalHeight = static_cast<std::uint16_t>(height);
    placement.sourceX = static_cast<std::uint16_t>(sourceX);
    placement.sourceY = static_cast<std::uint16_t>(sourceY);
    placement.width = static_cast<std::uint16_t>(bounds.width());
    placement.height = static_cast<std::uint16_t>(bounds.height());
    placement.x = static_cast<std::int16_t>(bounds.x());
    placement.y = static_cast<std::int16_t>(bounds.y());
    placement.clip.reserve(static_cast<std::size_t>(area.rectCount()));
    for (const QRect& rect : area) {
        placement.clip.push_back(xcb_rectangle_t{static_cast<std::int16_t>(rect.x() - bounds.x()),
                                                 static_cast<std::int16_t>(rect.y() - bounds.y()),
                                                 static_cast<std::uint16_t>(rect.width()),
                                                 static_cast<std::uint16_t>(rect.height())});
    }
    return placement;
}

bool X11PicturePut::put(xcb_window_t window, const std::shared_ptr<kit::PixelSurface>& surface,
                        QPoint origin, const QRegion& area)
{
    if (m_refused || !m_memory->connected()) {
        return false;
    }
    const std::uint32_t segment = m_memory->segmentOf(*surface);
    if (segment == 0) {
        return false;
    }
    const xcb_gcontext_t gc = contextFor(window);
    if (gc == 0) {
        return false;
    }
    const QRegion clipped =
        area.intersected(QRect(origin, QSize(surface->width(), surface->height())));
    if (clipped.isEmpty()) {
        return true;
    }
    const auto placement =
        place(surface->bytesPerRow(), surface->height(), origin, clipped, m_scanlinePad);
    if (!placement) {
        return false;
    }
    xcb_connection_t* connection = m_memory->connection();
    xcb_set_clip_rectangles(connection, XCB_CLIP_ORDERING_YX_BANDED, gc, placement->x, placement->y,
                            static_cast<std::uint32_t>(placement->clip.size()),
                            placement->clip.data());
    // Unchecked: a refusal comes as an error in Qt's event stream, known by
    // this request's sequence number.
    const xcb_void_cookie_t cookie = xcb_shm_put_image(
        connection, window, gc, placement->totalWidth, placement->totalHeight, placement->sourceX,
        placement->sourceY, placement->width, placement->height, placement->x, placement->y, kDepth,
        XCB_IMAGE_FORMAT_Z_PIXMAP, 1, segment, 0);
    // Read by the server from here until its report.
    m_queue.add(cookie.sequence, segment, kit::PixelSurface::OutsideRead(surface));
    xcb_flush(connection);
    return true;
}

bool X11PicturePut::nativeEventFilter(const QByteArray& eventType, void* message,
                                      qintptr* /*result*/)
{
    if (eventType != "xcb_generic_event_t" || m_queue.size() == 0) {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if (event->response_type == 0) {
        const auto* error = static_cast<const xcb_generic_error_t*>(message);
        if (!m_queue.refused(error->full_sequence)) {
            return false;
        }
        refuse(*error);
        return true;
    }
    if ((event->response_type & 0x7F) != m_memory->completionEvent()) {
        return false;
    }
    const auto* done = reinterpret_cast<const xcb_shm_completion_event_t*>(event);
    // Not found: another view's put.
    return m_queue.completed(done->shmseg);
}

void X11PicturePut::refuse(const xcb_generic_error_t& error)
{
    if (m_refused) {
        return;
    }
    m_refused = true;
    ViewerLog::picturePutRefused(error.error_code);
    if (m_onRefused) {
        m_onRefused();
    }
}

}  // namespace app
