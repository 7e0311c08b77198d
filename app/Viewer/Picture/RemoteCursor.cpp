/*
 * Builds and caches the QCursor for a remote pointer shape. update compares shape, factor and
 * screen scale with the key of the last build and calls make only when one differs. make gives the
 * blank cursor for a hidden shape, the arrow for anything but a decodable PNG, and otherwise
 * scales the image to PictureGeometry::cursorImage's size in points times the scale.
 */
#include "app/Viewer/Picture/RemoteCursor.hpp"

#include <QImage>
#include <QPixmap>
#include <cmath>
#include <utility>
#include <variant>

#include "app/core/Viewer/Input/PictureGeometry.hpp"

namespace app {
namespace {

// A cursor is rebuilt only for a factor that moved more than this.
constexpr double kFactorStep = 0.01;

}  // namespace

bool RemoteCursor::update(kit::CursorShape::Shape shape, double factor, double scale)
{
    // The factor is compared with the one last built, not the last asked: from 0.500, 0.505 keeps
    // the cursor, 0.512 rebuilds.
    if (m_key && std::get<0>(*m_key) == shape &&
        std::abs(std::get<1>(*m_key) - factor) < kFactorStep && std::get<2>(*m_key) == scale) {
        return false;
    }
    m_cursor = make(shape, factor, scale);
    m_key = Key{std::move(shape), factor, scale};
    return true;
}

QCursor RemoteCursor::make(const kit::CursorShape::Shape& shape, double factor, double scale)
{
    if (std::holds_alternative<kit::CursorShape::Hidden>(shape)) {
        return QCursor(Qt::BlankCursor);
    }
    const auto* image = std::get_if<kit::CursorShape::Image>(&shape);
    if (image == nullptr || !kit::CursorShape::isValidPng(image->png)) {
        return QCursor(Qt::ArrowCursor);
    }
    QImage decoded;
    if (!decoded.loadFromData(image->png.data(), static_cast<int>(image->png.size()), "PNG") ||
        decoded.width() <= 0 || decoded.height() <= 0) {
        return QCursor(Qt::ArrowCursor);
    }
    const PictureGeometry::CursorImage points = PictureGeometry::cursorImage(
        decoded.width(), decoded.height(), image->hotX, image->hotY, factor, scale);
    // Points times scale, rounded, at least 1: 16 points at a scale of 1.5 give 24 pixels.
    const QSize pixels(std::max(1, static_cast<int>(std::lround(points.width * scale))),
                       std::max(1, static_cast<int>(std::lround(points.height * scale))));
    if (pixels != decoded.size()) {
        decoded = decoded.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QPixmap pixmap = QPixmap::fromImage(decoded);
    // The ratio makes Qt show the pixmap at its size in points.
    pixmap.setDevicePixelRatio(scale);
    // The X11 cursor is made from the pixmap's own pixels and takes its hot
    // spot in those pixels.
    return QCursor(pixmap, static_cast<int>(std::lround(points.hotX * scale)),
                   static_cast<int>(std::lround(points.hotY * scale)));
}

}  // namespace app
