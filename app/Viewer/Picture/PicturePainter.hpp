#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <array>
#include <memory>
#include <vector>

#include "kit/Picture/FrameSurface.hpp"
#include "kit/Picture/PixelSurface.hpp"

#include "app/core/Viewer/Input/PictureGeometry.hpp"

class QPainter;

namespace app {

// Paints the remote picture straight from the session's PixelSurface: a
// QImage over the surface's rows, made for each paint while the painter
// holds the surface's read lock, so no frame is copied. It keeps a Hold of the
// surface it shows, so the session's painter leaves that buffer alone while
// it has another.
//
// Below half size the picture is first halved, once or more (a 2 x 2 box
// average, kept between paints and brought up to date only where frames
// changed it), and then scaled with the linear filter: scaling straight down
// that far would skip rows and columns and make text unreadable.
//
// Main thread only.
class PicturePainter
{
public:
    // Shows `surface`. `changed` are the rects in which it differs from the
    // picture shown before; a surface of another size counts as changed
    // everywhere. True when only `changed` needs drawing again: there was a
    // picture before and `surface` has its size.
    bool show(std::shared_ptr<kit::PixelSurface> surface,
              const std::vector<kit::FrameSurface::Rect>& changed);
    // Shows nothing and lets go of the surface.
    void clear();

    const std::shared_ptr<kit::PixelSurface>& surface() const { return m_hold.surface(); }

    // Paints the parts of the picture that lie in `exposed` into `frame` (in
    // the painter's coordinates) on the device pixels of the painter's
    // device (PictureGeometry::deviceFrame, where the painter's origin lies
    // on that device), with the linear filter when `smooth`, else the
    // nearest pixel, after halving the picture `halfSteps` times. A frame
    // from PictureGeometry::layout for the same origin is drawn exactly
    // where it says.
    void paint(QPainter& painter, const QRectF& frame, const QRegion& exposed, bool smooth,
               int halfSteps);

    // Where `frame` (in the painter's coordinates) is drawn by paint().
    static QRectF deviceFrame(const QPainter& painter, const QRectF& frame);

    // The area of the view that picture rect `rect` of a `width` x `height`
    // picture drawn into `frame` covers, rounded out and widened by a point
    // on each side for the filters.
    static QRect viewRect(const kit::FrameSurface::Rect& rect, const QRectF& frame, int width,
                          int height);

    // The picture halved `steps` times, as last brought up to date. For
    // tests.
    const QImage& level(int steps) const { return m_levels.at(steps - 1).image; }

private:
    struct Level
    {
        QImage image;
        // Where the image is out of date, in full-size picture pixels.
        QRegion stale;
    };

    const QImage& refreshedLevel(int steps, const QImage& full);
    void markStale(const QRegion& region);

    kit::PixelSurface::Hold m_hold;
    std::array<Level, PictureGeometry::kMaxHalfSteps> m_levels;
};

}  // namespace app
