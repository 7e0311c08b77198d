#include "app/Viewer/Picture/PicturePainter.hpp"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace app {
namespace {

// A region of more rects than this becomes its bounding rect: the stale
// areas of levels not in use would otherwise grow with every frame.
constexpr int kMaxStaleRects = 64;

// Qt's raster engine fills an area of more than 95 device lines in pieces of
// 64 lines on its thread pool and waits for them. For an area up to a
// quarter megapixel waking the pool costs about what it saves, and much more
// on a busy machine: a changed 565 x 424 area took 0.6 ms drawn here against
// 0.8-1.0 ms on the pool, from the socket to the screen (bench/
// picture_latency). So an area of at most kSmallArea device pixels is drawn
// in bands of at most kBandLines lines, which Qt fills on this thread. Larger
// areas keep the pool, which halves the time of a whole picture.
constexpr int kBandLines = 64;
constexpr double kSmallArea = 512.0 * 512.0;

QImage imageOver(const kit::PixelSurface& surface, const kit::PixelSurface::ReadAccess& access)
{
    // The surface's B, G, R, A bytes are Format_RGB32's 0xAARRGGBB words on
    // a little-endian machine; the const constructor makes no copy.
    return QImage(access.data(), surface.width(), surface.height(),
                  static_cast<qsizetype>(access.bytesPerRow()), QImage::Format_RGB32);
}

// Averages 2 x 2 blocks of `source` into `target` for the target pixels in
// `area`; a missing last column or row repeats the one before it.
void halve(const QImage& source, QImage& target, const QRect& area)
{
    const int lastX = source.width() - 1;
    const int lastY = source.height() - 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* row0 = reinterpret_cast<const std::uint32_t*>(source.constScanLine(2 * y));
        const auto* row1 = reinterpret_cast<const std::uint32_t*>(
            source.constScanLine(std::min(2 * y + 1, lastY)));
        auto* out = reinterpret_cast<std::uint32_t*>(target.scanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const int x0 = 2 * x;
            const int x1 = std::min(x0 + 1, lastX);
            const std::uint32_t a = row0[x0];
            const std::uint32_t b = row0[x1];
            const std::uint32_t c = row1[x0];
            const std::uint32_t d = row1[x1];
            // Two channels at a time, each sum fits its 10 bits of room.
            const std::uint32_t redBlue = ((a & 0x00FF00FF) + (b & 0x00FF00FF) + (c & 0x00FF00FF) +
                                           (d & 0x00FF00FF) + 0x00020002) >>
                                          2;
            const std::uint32_t green = (((a >> 8) & 0x00FF) + ((b >> 8) & 0x00FF) +
                                         ((c >> 8) & 0x00FF) + ((d >> 8) & 0x00FF) + 2) >>
                                        2;
            out[x] = 0xFF000000u | (redBlue & 0x00FF00FF) | (green << 8);
        }
    }
}

// The device pixels of `exposed` (the painter's coordinates) where the
// painter may draw: its system clip there when it has one (a widget's paint:
// the region Qt repaints, which leaves out what lies over the view), else
// the exposed rects rounded out.
QRegion deviceArea(const QPainter& painter, const QRegion& exposed, const QTransform& transform)
{
    QRegion mapped;
    for (const QRect& rect : exposed) {
        mapped += transform.mapRect(QRectF(rect)).toAlignedRect();
    }
    const QRegion clip = painter.paintEngine()->systemClip();
    return clip.isEmpty() ? mapped : mapped.intersected(clip);
}

// Copies the rows of `image` that `exposed` shows when the painter draws one
// picture pixel per device pixel into an image of 32-bit pixels (Qt's
// backing store), and tells whether it did. drawImage took 1.1-1.3 ms of
// the main thread for a whole 1920 x 1080 picture there, a plain copy of the
// rows about 0.5 ms; where the painter draws anything else (a pixmap, a
// scaled or fractional frame, a clip of its own) drawImage stays.
bool copyRows(QPainter& painter, const QRectF& covered, const QRegion& exposed, const QImage& image)
{
    QPaintEngine* engine = painter.paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster || painter.hasClipping() ||
        painter.opacity() < 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        return false;
    }
    QPaintDevice* device = engine->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image) {
        return false;
    }
    auto* target = static_cast<QImage*>(device);
    // A shared image would be copied by bits(), away from the painter.
    if ((target->format() != QImage::Format_RGB32 &&
         target->format() != QImage::Format_ARGB32_Premultiplied) ||
        !target->isDetached()) {
        return false;
    }
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxScale) {
        return false;
    }
    const QRectF onDevice = transform.mapRect(covered);
    const QPoint origin(static_cast<int>(std::lround(onDevice.left())),
                        static_cast<int>(std::lround(onDevice.top())));
    constexpr double kSlack = 1e-6;
    if (std::abs(onDevice.left() - origin.x()) > kSlack ||
        std::abs(onDevice.top() - origin.y()) > kSlack ||
        std::abs(onDevice.width() - image.width()) > kSlack ||
        std::abs(onDevice.height() - image.height()) > kSlack) {
        return false;
    }
    const QRegion area = deviceArea(painter, exposed, transform)
                             .intersected(QRect(origin, image.size()))
                             .intersected(target->rect());
    const auto targetStride = static_cast<std::size_t>(target->bytesPerLine());
    const auto sourceStride = static_cast<std::size_t>(image.bytesPerLine());
    std::uint8_t* targetBits = target->bits();
    const std::uint8_t* sourceBits = image.constBits();
    for (const QRect& rect : area) {
        const auto bytes = static_cast<std::size_t>(rect.width()) * 4;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            std::memcpy(targetBits + static_cast<std::size_t>(y) * targetStride +
                            static_cast<std::size_t>(rect.left()) * 4,
                        sourceBits + static_cast<std::size_t>(y - origin.y()) * sourceStride +
                            static_cast<std::size_t>(rect.left() - origin.x()) * 4,
                        bytes);
        }
    }
    return true;
}

}  // namespace

bool PicturePainter::show(std::shared_ptr<kit::PixelSurface> surface,
                          const std::vector<kit::FrameSurface::Rect>& changed)
{
    const auto& previous = m_hold.surface();
    const bool sameSize = previous && surface && previous->width() == surface->width() &&
                          previous->height() == surface->height();
    if (!surface) {
        clear();
        return false;
    }
    const QRect whole(0, 0, surface->width(), surface->height());
    if (sameSize) {
        QRegion region;
        for (const auto& rect : changed) {
            region += QRect(rect.x, rect.y, rect.width, rect.height).intersected(whole);
        }
        markStale(region);
    } else {
        for (Level& level : m_levels) {
            level = Level{};
        }
        markStale(whole);
    }
    m_hold = kit::PixelSurface::Hold(std::move(surface));
    return sameSize;
}

void PicturePainter::clear()
{
    m_hold.release();
    for (Level& level : m_levels) {
        level = Level{};
    }
}

void PicturePainter::markStale(const QRegion& region)
{
    for (Level& level : m_levels) {
        level.stale += region;
        if (level.stale.rectCount() > kMaxStaleRects) {
            level.stale = level.stale.boundingRect();
        }
    }
}

const QImage& PicturePainter::refreshedLevel(int steps, const QImage& full)
{
    const QImage& source = steps == 1 ? full : refreshedLevel(steps - 1, full);
    Level& level = m_levels.at(steps - 1);
    const QSize size((source.width() + 1) / 2, (source.height() + 1) / 2);
    if (level.image.size() != size) {
        level.image = QImage(size, QImage::Format_RGB32);
        level.stale = QRect(0, 0, full.width(), full.height());
    }
    const int factor = 1 << steps;
    for (const QRect& stale : level.stale) {
        // The target pixels that any stale full-size pixel falls into.
        const QRect area(QPoint(stale.left() / factor, stale.top() / factor),
                         QPoint(stale.right() / factor, stale.bottom() / factor));
        halve(source, level.image, area.intersected(level.image.rect()));
    }
    level.stale = QRegion();
    return level.image;
}

void PicturePainter::paint(QPainter& painter, const QRectF& frame, const QRegion& exposed,
                           bool smooth, int halfSteps)
{
    const auto& surface = m_hold.surface();
    if (!surface || frame.isEmpty()) {
        return;
    }
    const kit::PixelSurface::ReadAccess access(*surface);
    const QImage full = imageOver(*surface, access);
    const int steps = std::clamp(halfSteps, 0, PictureGeometry::kMaxHalfSteps);
    const QImage& image = steps == 0 ? full : refreshedLevel(steps, full);

    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);

    // Every area is drawn as the whole picture into the whole frame on its
    // device pixels, clipped to the area: one mapping from the picture to
    // the view, so a repainted area shows what a whole paint shows there.
    const QRectF covered = deviceFrame(painter, frame);
    if (covered.isEmpty() || (steps == 0 && copyRows(painter, covered, exposed, image))) {
        return;
    }
    const double dpr = painter.device()->devicePixelRatio();
    const double bandHeight = kBandLines / dpr;
    for (const QRect& exposedRect : exposed) {
        const QRectF area = QRectF(exposedRect).intersected(covered);
        if (area.isEmpty()) {
            continue;
        }
        const bool small = area.width() * area.height() * dpr * dpr <= kSmallArea;
        for (double top = area.top(); top < area.bottom(); top += bandHeight) {
            painter.save();
            painter.setClipRect(small ? QRectF(area.left(), top, area.width(),
                                               std::min(bandHeight, area.bottom() - top))
                                      : area,
                                Qt::IntersectClip);
            painter.drawImage(covered, image);
            painter.restore();
            if (!small) {
                break;
            }
        }
    }
}

QRectF PicturePainter::deviceFrame(const QPainter& painter, const QRectF& frame)
{
    const double dpr = painter.device() ? painter.device()->devicePixelRatio() : 1.0;
    // A widget's painter starts where the widget lies in its window, which
    // at a fractional scale may be inside a device pixel.
    const QTransform device = painter.deviceTransform();
    const kit::ViewRect rect =
        PictureGeometry::deviceFrame({frame.x(), frame.y(), frame.width(), frame.height()}, dpr,
                                     {device.dx() / dpr, device.dy() / dpr});
    return {rect.x, rect.y, rect.width, rect.height};
}

QRect PicturePainter::viewRect(const kit::FrameSurface::Rect& rect, const QRectF& frame, int width,
                               int height)
{
    if (width <= 0 || height <= 0) {
        return {};
    }
    const double sx = frame.width() / width;
    const double sy = frame.height() / height;
    const double left = frame.left() + rect.x * sx;
    const double top = frame.top() + rect.y * sy;
    const double right = frame.left() + (rect.x + rect.width) * sx;
    const double bottom = frame.top() + (rect.y + rect.height) * sy;
    return QRect(
        QPoint(static_cast<int>(std::floor(left)) - 1, static_cast<int>(std::floor(top)) - 1),
        QPoint(static_cast<int>(std::ceil(right)), static_cast<int>(std::ceil(bottom))));
}

}  // namespace app
