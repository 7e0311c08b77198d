// The shared-memory put's bookkeeping and request fields, without an X
// server: the reports that let buffers go, and the geometry the request's
// 16-bit fields carry (a larger one goes through Qt instead).

#include <QRegion>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Picture/PixelSurface.hpp"

#include "app/Viewer/Picture/X11PicturePut.hpp"
#include "app/Viewer/Picture/X11PutQueue.hpp"

namespace app {
namespace {

using kit::PixelSurface;

struct Buffers
{
    std::vector<std::shared_ptr<PixelSurface>> surfaces;

    explicit Buffers(int count)
    {
        for (int i = 0; i < count; ++i) {
            surfaces.push_back(PixelSurface::make(4, 4));
        }
    }
    // Which buffers a put still keeps from the painter.
    std::vector<bool> read() const
    {
        std::vector<bool> out;
        for (const auto& surface : surfaces) {
            out.push_back(surface->isInUse());
        }
        return out;
    }
};

// Puts of requests 10, 11, 12 from segments 1, 2, 1 (the first buffer put
// twice), and the reports that arrive.
TEST(X11PutQueue, AReportLetsGoOfItsPutAndEveryPutBeforeIt)
{
    struct Case
    {
        const char* name;
        // Completions (segment) when positive, refusals (request) when
        // negative.
        std::vector<int> reports;
        std::vector<bool> handled;
        std::vector<bool> stillRead;
        std::size_t left;
    };
    const Case cases[] = {
        {"reports in order", {1, 2, 1}, {true, true, true}, {false, false}, 0},
        {"the first put's report lost", {2}, {true}, {true, false}, 1},
        {"a segment's oldest put first", {1}, {true}, {true, true}, 2},
        {"a refused put", {-11}, {true}, {true, false}, 1},
        {"the last put refused", {-12}, {true}, {false, false}, 0},
        {"another view's put", {7, -99}, {false, false}, {true, true}, 3},
        {"a refusal after all are done",
         {1, 2, 1, -12},
         {true, true, true, false},
         {false, false},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Buffers buffers(2);
        X11PutQueue queue;
        queue.add(10, 1, PixelSurface::OutsideRead(buffers.surfaces[0]));
        queue.add(11, 2, PixelSurface::OutsideRead(buffers.surfaces[1]));
        queue.add(12, 1, PixelSurface::OutsideRead(buffers.surfaces[0]));
        std::vector<bool> handled;
        for (const int report : c.reports) {
            handled.push_back(report > 0 ? queue.completed(static_cast<std::uint32_t>(report))
                                         : queue.refused(static_cast<std::uint32_t>(-report)));
        }
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(buffers.read(), c.stillRead);
        EXPECT_EQ(queue.size(), c.left);
    }
}

// A painter waiting for a buffer the server will never report on (its put
// was refused) is woken by the refusal, not by the end of its wait.
TEST(X11PutQueue, ARefusedPutWakesAPainterWaitingForItsBuffer)
{
    Buffers buffers(1);
    X11PutQueue queue;
    queue.add(40, 3, PixelSurface::OutsideRead(buffers.surfaces[0]));
    std::atomic<bool> woken{false};
    std::jthread painter([&] {
        // Far longer than any test runs: only the refusal ends it.
        woken = buffers.surfaces[0]->waitForOutsideReads({}, std::chrono::hours(1));
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!buffers.surfaces[0]->painterWaits() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(buffers.surfaces[0]->painterWaits());
    ASSERT_TRUE(queue.refused(40));
    painter.join();
    EXPECT_TRUE(woken);
}

TEST(X11PicturePut, PlacesWhatTheRequestCarriesAndNothingElse)
{
    constexpr int kMax = std::numeric_limits<std::uint16_t>::max();
    struct Case
    {
        const char* name;
        int width;
        int height;
        QPoint origin;
        QRect area;
        bool placed;
        // The server's scanline pad in bits: 32 on every server seen.
        std::uint8_t scanlinePad = 32;
    };
    const Case cases[] = {
        {"a full picture", 1920, 1080, {0, 0}, {0, 0, 1920, 1080}, true},
        {"scrolled: the picture starts left of the window",
         8000,
         600,
         {-5000, -20},
         {0, 0, 1900, 500},
         true},
        {"the widest stride", 65520, 2, {-60000, 0}, {10, 0, 100, 2}, true},
        {"a stride of 65536 pixels", 65521, 2, {-60000, 0}, {10, 0, 100, 2}, false},
        {"the widest picture", kMax, 1, {-65000, 0}, {0, 0, 10, 1}, false},
        {"the tallest picture", 16, kMax, {0, -65000}, {0, 0, 16, 10}, true},
        {"an area wider than a coordinate reaches", 40000, 1, {0, 0}, {0, 0, 40000, 1}, false},
        {"an area beyond the last coordinate", 200, 1, {32700, 0}, {32700, 0, 100, 1}, false},
        // Rows of 3 pixels take 64 bytes, a whole number of any pad up to
        // 512 bits that is a power of two.
        {"rows padded to 128 bits", 3, 2, {0, 0}, {0, 0, 3, 2}, true, 128},
        {"rows padded to 96 bits, read askew", 3, 2, {0, 0}, {0, 0, 3, 2}, false, 96},
        {"no pad", 3, 2, {0, 0}, {0, 0, 3, 2}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto surface = PixelSurface::make(c.width, c.height);
        ASSERT_NE(surface, nullptr);
        const auto placement = X11PicturePut::place(surface->bytesPerRow(), c.height, c.origin,
                                                    QRegion(c.area), c.scanlinePad);
        ASSERT_EQ(placement.has_value(), c.placed);
        if (!placement) {
            continue;
        }
        EXPECT_EQ(placement->totalWidth * std::size_t{4}, surface->bytesPerRow());
        EXPECT_EQ(placement->totalHeight, c.height);
        EXPECT_EQ(placement->sourceX, c.area.x() - c.origin.x());
        EXPECT_EQ(placement->sourceY, c.area.y() - c.origin.y());
        EXPECT_EQ(QRect(placement->x, placement->y, placement->width, placement->height), c.area);
    }
}

// The clip rectangles are the area's, from the corner of its bounds.
TEST(X11PicturePut, ClipsToTheAreaFromItsCorner)
{
    const QRegion area = QRegion(100, 50, 20, 10) + QRegion(300, 200, 5, 5);
    const auto placement = X11PicturePut::place(640 * 4, 480, {10, 20}, area, 32);
    ASSERT_TRUE(placement.has_value());
    EXPECT_EQ(placement->x, 100);
    EXPECT_EQ(placement->y, 50);
    EXPECT_EQ(placement->sourceX, 90);
    EXPECT_EQ(placement->sourceY, 30);
    EXPECT_EQ(placement->width, 205);
    EXPECT_EQ(placement->height, 155);
    ASSERT_EQ(placement->clip.size(), 2u);
    EXPECT_EQ(placement->clip[0].x, 0);
    EXPECT_EQ(placement->clip[0].y, 0);
    EXPECT_EQ(placement->clip[0].width, 20);
    EXPECT_EQ(placement->clip[0].height, 10);
    EXPECT_EQ(placement->clip[1].x, 200);
    EXPECT_EQ(placement->clip[1].y, 150);
    EXPECT_EQ(placement->clip[1].width, 5);
    EXPECT_EQ(placement->clip[1].height, 5);
}

}  // namespace
}  // namespace app
