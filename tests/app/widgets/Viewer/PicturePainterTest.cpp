// The picture painter: a repaint of part of the view gives the pixels that
// painting the whole view gives there, whatever the size of the part (small
// parts are drawn in bands, large ones in one draw), the scale, the filter
// and the device-pixel ratio, up to the edge rows and columns the frame only
// partly covers.

#include <QImage>
#include <QPainter>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Picture/PixelSurface.hpp"

#include "app/Viewer/PicturePainter.hpp"

namespace app {
namespace {

// A picture of noise: every pixel differs from its neighbours, so a filter
// that samples one position off shows.
std::shared_ptr<kit::PixelSurface> noise(int width, int height)
{
    auto surface = kit::PixelSurface::make(width, height);
    const kit::PixelSurface::WriteAccess access(*surface);
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(access.data() + y * access.bytesPerRow());
        for (int x = 0; x < width; ++x) {
            state = state * 1664525u + 1013904223u;
            row[x] = 0xFF000000u | (state >> 8);
        }
    }
    return surface;
}

QImage canvas(QSize size, double dpr)
{
    QImage image(size * dpr, QImage::Format_RGB32);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::black);
    return image;
}

// Where `a` and `b` differ by more than one step in a channel, or "none".
// (Qt's linear filter steps along each row from where the filled span
// starts, so a span that starts elsewhere may round a pixel one step the
// other way.)
std::string firstDifference(const QImage& a, const QImage& b)
{
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 1 || std::abs(qGreen(p) - qGreen(q)) > 1 ||
                std::abs(qBlue(p) - qBlue(q)) > 1) {
                return "device pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        }
    }
    return "none";
}

TEST(PicturePainter, APartialRepaintGivesTheWholePaintsPixels)
{
    struct Case
    {
        const char* name;
        QSize picture;
        QSize view;
        double dpr;
        QRectF frame;
        bool smooth;
        int halfSteps;
        // The repaint: the view in tiles of this size, after one large area.
        QSize tile;
        QRect large;
    };
    const std::vector<Case> cases = {
        {"shrunk, fractional frame, small tiles",
         {640, 400},
         {500, 330},
         1,
         QRectF(0, 8.75, 500, 312.5),
         true,
         0,
         {37, 23},
         {}},
        {"shrunk, one large area then tiles",
         {640, 400},
         {500, 330},
         1,
         QRectF(0, 8.75, 500, 312.5),
         true,
         0,
         {90, 70},
         {10, 20, 400, 250}},
        {"tiles taller than a band",
         {640, 400},
         {500, 330},
         1,
         QRectF(0, 8.75, 500, 312.5),
         true,
         0,
         {120, 150},
         {}},
        {"enlarged, nearest",
         {120, 80},
         {500, 330},
         1,
         QRectF(0, 1.667, 500, 326.667),
         false,
         0,
         {41, 29},
         {}},
        {"device-pixel ratio 2",
         {640, 400},
         {300, 200},
         2,
         QRectF(10, 6.25, 280, 175),
         true,
         0,
         {33, 47},
         {0, 0, 200, 190}},
        {"halved first",
         {640, 400},
         {200, 140},
         1,
         QRectF(0, 7.5, 200, 125),
         true,
         1,
         {27, 19},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto surface = noise(c.picture.width(), c.picture.height());
        const QRect viewRect(QPoint(0, 0), c.view);

        PicturePainter whole;
        whole.show(surface, {});
        QImage expected = canvas(c.view, c.dpr);
        {
            QPainter painter(&expected);
            whole.paint(painter, c.frame, QRegion(viewRect), c.smooth, c.halfSteps);
        }

        PicturePainter parts;
        parts.show(surface, {});
        QImage repainted = canvas(c.view, c.dpr);
        std::vector<QRect> areas;
        if (!c.large.isEmpty()) {
            areas.push_back(c.large);
        }
        for (int y = 0; y < c.view.height(); y += c.tile.height()) {
            for (int x = 0; x < c.view.width(); x += c.tile.width()) {
                areas.emplace_back(x, y, c.tile.width(), c.tile.height());
            }
        }
        for (const QRect& area : areas) {
            // As in a paint event: nothing outside the area is touched.
            QPainter painter(&repainted);
            painter.setClipRect(area);
            parts.paint(painter, c.frame, QRegion(area), c.smooth, c.halfSteps);
        }
        ASSERT_EQ(repainted.size(), expected.size());
        EXPECT_EQ(firstDifference(repainted, expected), "none");
    }
}

}  // namespace
}  // namespace app
