// The picture painter: a repaint of part of the view gives the pixels that
// painting the whole view gives there, whatever the size of the part (small
// parts are drawn in bands, large ones in one draw), the scale, the filter
// and the device-pixel ratio; and a fitted picture shows every column and
// row of the remote screen, whatever the room beside it.

#include <QImage>
#include <QPainter>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Picture/PixelSurface.hpp"

#include "app/Viewer/Picture/PicturePainter.hpp"
#include "app/core/Viewer/Input/PictureGeometry.hpp"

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
        {"shrunk, one area past the band limit then tiles",
         {960, 600},
         {750, 495},
         1,
         QRectF(0, 13.125, 750, 468.75),
         true,
         0,
         {90, 70},
         {15, 30, 700, 420}},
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

// A picture whose pixel (x, y) has red x + 1 and green y + 1: each column
// and row tells itself apart, and no pixel is black.
std::shared_ptr<kit::PixelSurface> numbered(int width, int height)
{
    auto surface = kit::PixelSurface::make(width, height);
    const kit::PixelSurface::WriteAccess access(*surface);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(access.data() + y * access.bytesPerRow());
        for (int x = 0; x < width; ++x) {
            row[x] = 0xFF000000u | std::uint32_t(x + 1) << 16 | std::uint32_t(y + 1) << 8 | 77u;
        }
    }
    return surface;
}

// Fitted to views with an odd or an even spare width or height beside it (an
// odd one puts the frame's corner on a half pixel), at several device-pixel
// ratios: the picture covers as many device pixels as its frame's size rounds
// to, and where a remote pixel gets a device pixel or more, every remote
// column and row shows.
TEST(PicturePainter, AFittedPictureShowsEveryColumnAndRow)
{
    constexpr int kWidth = 64;
    constexpr int kHeight = 36;
    const auto surface = numbered(kWidth, kHeight);
    PicturePainter painter;
    painter.show(surface, {});
    for (const double dpr : {1.0, 1.25, 1.5, 2.0}) {
        for (const int viewWidth : {40, 41, 64, 65, 66, 67, 97, 128, 131, 200, 201}) {
            for (const int viewHeight : {36, 37, 38, 55, 72, 73, 113}) {
                const std::string name = "view " + std::to_string(viewWidth) + " x " +
                                         std::to_string(viewHeight) + " at " + std::to_string(dpr);
                SCOPED_TRACE(name);
                const auto layout = PictureGeometry::layout(
                    kWidth, kHeight, kit::ViewSize{double(viewWidth), double(viewHeight)}, true,
                    dpr);
                ASSERT_TRUE(layout);
                const QRectF frame(layout->frame.x, layout->frame.y, layout->frame.width,
                                   layout->frame.height);
                const QSize view(viewWidth, viewHeight);
                QImage shown = canvas(view, dpr);
                {
                    QPainter on(&shown);
                    painter.paint(on, frame, QRegion(QRect(QPoint(0, 0), view)), false, 0);
                }
                // Along the middle row and the middle column of the frame.
                const int midY = static_cast<int>(frame.center().y() * dpr);
                const int midX = static_cast<int>(frame.center().x() * dpr);
                std::set<int> columns;
                std::set<int> rows;
                int covered = 0;
                for (int x = 0; x < shown.width(); ++x) {
                    const QRgb pixel = shown.pixel(x, midY);
                    if (pixel != qRgb(0, 0, 0)) {
                        ++covered;
                        columns.insert(qRed(pixel));
                    }
                }
                int coveredHigh = 0;
                for (int y = 0; y < shown.height(); ++y) {
                    const QRgb pixel = shown.pixel(midX, y);
                    if (pixel != qRgb(0, 0, 0)) {
                        ++coveredHigh;
                        rows.insert(qGreen(pixel));
                    }
                }
                EXPECT_EQ(covered, std::lround(frame.width() * dpr));
                EXPECT_EQ(coveredHigh, std::lround(frame.height() * dpr));
                if (frame.width() * dpr >= kWidth - 1e-9) {
                    EXPECT_EQ(columns.size(), std::size_t{kWidth}) << "every column";
                    EXPECT_EQ(rows.size(), std::size_t{kHeight}) << "every row";
                }
            }
        }
    }
}

// The painter draws the layout's frame where the pointer is mapped: with the
// view below a band of 41 points in its window (61.5 device pixels at 1.5,
// so the view starts inside a device pixel) and at whole-pixel scales, at
// actual size and fitted at one device pixel per remote pixel, the device
// pixel that the layout maps to remote pixel (x, y) shows (x, y), and the
// pixels around the frame show nothing of the picture.
TEST(PicturePainter, PaintsTheLayoutsFrameWhereThePointerIsMapped)
{
    constexpr int kWidth = 64;
    constexpr int kHeight = 36;
    constexpr double kBand = 41;
    const auto surface = numbered(kWidth, kHeight);
    PicturePainter painter;
    painter.show(surface, {});
    struct Case
    {
        double dpr;
        QSize view;
        bool fit;
    };
    const Case cases[] = {{1.5, {43, 25}, false}, {1.5, {43, 24}, false}, {1.5, {80, 40}, false},
                          {2, {33, 19}, false},   {1, {65, 36}, false},   {1, {101, 36}, true},
                          {2, {73, 18}, true},    {1.5, {100, 24}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("view " + std::to_string(c.view.width()) + " x " +
                     std::to_string(c.view.height()) + " at " + std::to_string(c.dpr) +
                     (c.fit ? ", fitted" : ""));
        const kit::ViewPoint origin{0, kBand};
        const auto layout = PictureGeometry::layout(
            kWidth, kHeight, kit::ViewSize{double(c.view.width()), double(c.view.height())}, c.fit,
            c.dpr, origin);
        ASSERT_TRUE(layout);
        ASSERT_NEAR(layout->frame.width * c.dpr, kWidth, 1e-9);
        // The window: the band, then the view.
        const QSize window(c.view.width(), c.view.height() + int(kBand));
        QImage shown = canvas(window, c.dpr);
        {
            QPainter on(&shown);
            on.translate(0, kBand);
            const QRectF frame(layout->frame.x, layout->frame.y, layout->frame.width,
                               layout->frame.height);
            painter.paint(on, frame, QRegion(QRect(QPoint(0, 0), c.view)), false, 0);
        }
        int mismatches = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                // The view point at the centre of this device pixel.
                const kit::ViewPoint point =
                    PictureGeometry::pointerPoint({x / c.dpr, y / c.dpr}, c.dpr, origin);
                const auto pixel = layout->pixel(point);
                const QRgb expected = pixel ? qRgb(pixel->x + 1, pixel->y + 1, 77) : qRgb(0, 0, 0);
                if (shown.pixel(x, y) != expected && mismatches++ < 5) {
                    ADD_FAILURE() << "device pixel (" << x << ", " << y << ")";
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

}  // namespace
}  // namespace app
