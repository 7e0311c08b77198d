#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <stop_token>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Picture/FrameSurface.hpp"
#include "kit/Picture/RectDecoder.hpp"
#include "kit/Util/WorkerPool.hpp"

#include "tests/kit/Picture/RectDecoderTestSupport.hpp"

namespace kit {
namespace {

using test::jpegRect;
using test::losslessRect;
using test::makeJpeg;
using test::solidRect;
using Rect = FrameSurface::Rect;

// A plain picture that paints rects one after the other: what every frame
// surface must show.
class ReferencePicture
{
public:
    ReferencePicture(int width, int height) : m_width(width)
    {
        const std::uint32_t black = 0xFF000000u;
        m_pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        for (std::size_t i = 0; i < m_pixels.size(); i += 4) {
            std::memcpy(&m_pixels[i], &black, 4);
        }
    }

    RectDecoder::Painted paint(const FrameRect& r)
    {
        const std::size_t stride = static_cast<std::size_t>(m_width) * 4;
        return RectDecoder::paint(r, m_pixels.data() + r.y * stride + r.x * 4u, stride);
    }

    const Bytes& pixels() const { return m_pixels; }

private:
    int m_width;
    Bytes m_pixels;
};

std::uint32_t pixelAt(const Bytes& picture, int width, int x, int y)
{
    std::uint32_t p = 0;
    std::memcpy(&p, &picture[(static_cast<std::size_t>(y * width + x)) * 4], 4);
    return p;
}

TEST(FrameSurface, MakingSurfaces)
{
    EXPECT_EQ(FrameSurface::make(0, 10), nullptr);
    EXPECT_EQ(FrameSurface::make(10, 0), nullptr);
    EXPECT_EQ(FrameSurface::make(-5, 10), nullptr);
    EXPECT_EQ(FrameSurface::make(65536, 1), nullptr);

    const auto surface = FrameSurface::make(13, 7);
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->bufferCount(), 2u);
    EXPECT_EQ(surface->surface()->bytesPerRow() % 64, 0u);
    EXPECT_EQ(surface->pixels(), ReferencePicture(13, 7).pixels());
}

TEST(FrameSurface, RectResultsAndOrder)
{
    const auto surface = FrameSurface::make(1920, 1080);
    ASSERT_NE(surface, nullptr);
    FrameRect bad = losslessRect(300, 300, 20, 20, 1);
    bad.data.resize(5);
    const std::vector<FrameRect> rects = {
        solidRect(0, 0, 100, 100, 1, 1, 1),
        solidRect(50, 50, 100, 100, 2, 2, 2),  // overlaps the first: a later batch
        solidRect(65000, 0, 10, 10, 3, 3, 3),  // outside: dropped silently
        solidRect(500, 0, 0, 10, 3, 3, 3),     // zero width: dropped silently
        bad,
        jpegRect(600, 600, 64, 64, makeJpeg(64, 32)),
    };
    const auto applied = surface->apply(rects);
    EXPECT_EQ(applied.changed,
              (std::vector<Rect>{
                  {0, 0, 100, 100}, {50, 50, 100, 100}, {300, 300, 20, 20}, {600, 600, 64, 64}}));
    EXPECT_EQ(applied.failures, 1);
    EXPECT_EQ(applied.encodings, (std::set<std::uint8_t>{1, 2}));
    EXPECT_EQ(applied.surface, surface->surface());
    const Bytes picture = surface->pixels();
    EXPECT_EQ(pixelAt(picture, 1920, 10, 10), 0xFF010101u);
    EXPECT_EQ(pixelAt(picture, 1920, 60, 60), 0xFF020202u);
    // Below the 64 x 32 JPEG the rect keeps the older picture.
    EXPECT_EQ(pixelAt(picture, 1920, 610, 650), 0xFF000000u);
}

TEST(FrameSurface, BuffersInUse)
{
    const auto surface = FrameSurface::make(64, 64);
    const auto firstFront = surface->apply({solidRect(0, 0, 64, 64, 9, 9, 9)}).surface;
    const auto before = surface->apply({solidRect(0, 0, 1, 1, 5, 5, 5)});
    EXPECT_EQ(surface->bufferCount(), 2u);
    // Both buffers are shown: a third is made and brought up to date from
    // the front before the frame is painted.
    PixelSurface::Hold showBefore(before.surface);
    PixelSurface::Hold showFirst(firstFront);
    const auto third = surface->apply({solidRect(1, 1, 1, 1, 6, 6, 6)});
    EXPECT_EQ(surface->bufferCount(), 3u);
    EXPECT_NE(third.surface, before.surface);
    EXPECT_NE(third.surface, firstFront);
    Bytes expected = surface->pixels();
    EXPECT_EQ(pixelAt(expected, 64, 0, 0), 0xFF050505u);
    EXPECT_EQ(pixelAt(expected, 64, 1, 1), 0xFF060606u);
    EXPECT_EQ(pixelAt(expected, 64, 40, 40), 0xFF090909u);

    // All three held: the oldest buffer that is not the front is painted
    // anyway, and no fourth is made.
    PixelSurface::Hold showThird(third.surface);
    const auto anyway = surface->apply({solidRect(2, 2, 1, 1, 7, 7, 7)});
    EXPECT_EQ(surface->bufferCount(), 3u);
    EXPECT_NE(anyway.surface, third.surface);
    EXPECT_EQ(pixelAt(surface->pixels(), 64, 2, 2), 0xFF070707u);
    EXPECT_EQ(pixelAt(surface->pixels(), 64, 0, 0), 0xFF050505u);
}

TEST(FrameSurface, StopRequestsEndPaintingBetweenBatches)
{
    const auto surface = FrameSurface::make(64, 64);
    surface->apply({solidRect(0, 0, 64, 64, 1, 1, 1)});
    std::stop_source stopped;
    stopped.request_stop();

    // Disjoint rects form one batch, painted at the end: nothing is painted.
    const auto none = surface->apply(
        {solidRect(0, 0, 64, 32, 2, 2, 2), solidRect(0, 32, 64, 32, 2, 2, 2)}, stopped.get_token());
    EXPECT_TRUE(none.changed.empty());
    EXPECT_EQ(pixelAt(surface->pixels(), 64, 5, 40), 0xFF010101u);

    // Overlapping rects: the first batch is painted, then the walk stops.
    const auto some = surface->apply(
        {solidRect(0, 0, 10, 10, 3, 3, 3), solidRect(5, 5, 10, 10, 4, 4, 4)}, stopped.get_token());
    EXPECT_EQ(some.changed, (std::vector<Rect>{{0, 0, 10, 10}}));
    EXPECT_EQ(pixelAt(surface->pixels(), 64, 7, 7), 0xFF030303u);
    EXPECT_EQ(pixelAt(surface->pixels(), 64, 12, 12), 0xFF010101u);
}

// A frame that tiles the picture in more rects than a batch holds is
// painted batch by batch without bringing the back up to date first; a stop
// that comes in between leaves the previous picture wherever nothing was
// painted. The stop comes from another thread at varying moments, so some
// frames stop early, some late and some not at all; each must show exactly
// its painted rects over the picture before.
TEST(FrameSurface, AStopInsideATiledFrameKeepsThePreviousPictureElsewhere)
{
    constexpr int kW = 320;
    constexpr int kH = 240;
    constexpr int kSide = 16;
    WorkerPool pool(0);
    const auto surface = FrameSurface::make(kW, kH, pool);
    ReferencePicture reference(kW, kH);
    for (int frame = 0; frame < 12; ++frame) {
        SCOPED_TRACE(frame);
        std::vector<FrameRect> rects;
        for (int y = 0; y < kH; y += kSide) {
            for (int x = 0; x < kW; x += kSide) {
                rects.push_back(losslessRect(x, y, kSide, kSide,
                                             static_cast<std::uint32_t>(frame * 7919 + x + y)));
            }
        }
        std::stop_source stop;
        std::jthread stopper([&stop, frame] {
            std::this_thread::sleep_for(std::chrono::microseconds(frame * 100));
            stop.request_stop();
        });
        const auto applied = surface->apply(rects, stop.get_token());
        stopper.join();
        for (std::size_t i = 0; i < applied.changed.size(); ++i) {
            ASSERT_EQ(applied.changed[i], (Rect{rects[i].x, rects[i].y, kSide, kSide}));
            reference.paint(rects[i]);
        }
        ASSERT_TRUE(surface->pixels() == reference.pixels());
    }
}

TEST(FrameSurface, JpegThreads)
{
    EXPECT_EQ(FrameSurface::jpegThreadsFor(10, 8), 8);
    EXPECT_EQ(FrameSurface::jpegThreadsFor(10, std::nullopt), 10);
    EXPECT_EQ(FrameSurface::jpegThreadsFor(6, 8), 6);
    EXPECT_EQ(FrameSurface::jpegThreadsFor(10, 0), 10);
    EXPECT_EQ(FrameSurface::jpegThreadsFor(0, std::nullopt), 1);
    EXPECT_EQ(FrameSurface::jpegThreadsFor(0, 4), 1);
    EXPECT_GE(FrameSurface::jpegThreads(), 1);
    EXPECT_LE(FrameSurface::jpegThreads(), static_cast<int>(WorkerPool::activeProcessors()));
}

// Random frames for the differential test: every encoding, damaged data,
// rects partly or wholly outside the picture, overlapping piles and grids of
// disjoint tiles large enough to be painted in parallel.
class FrameMaker
{
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    explicit FrameMaker(std::uint32_t seed) : m_rng(seed)
    {
        for (const auto& [w, h] : {std::pair{16, 16}, {64, 32}, {64, 64}, {40, 24}, {80, 60}}) {
            m_jpegs.push_back(jpegRect(0, 0, w, h, makeJpeg(w, h, 75, nextSeed())));
        }
        for (const auto& [w, h] : {std::pair{16, 16}, {64, 64}, {7, 30}, {80, 60}, {33, 1}}) {
            m_tiles.push_back(losslessRect(0, 0, w, h, nextSeed()));
        }
    }

    std::vector<FrameRect> next()
    {
        std::vector<FrameRect> rects;
        if (pick(4) == 0) {
            // A grid of disjoint tiles covering the picture; now and then of
            // more tiles than one batch holds.
            const int side = pick(8) == 0 ? 16 : 40 + 40 * pick(2);
            for (int y = 0; y < kHeight; y += side) {
                for (int x = 0; x < kWidth; x += side) {
                    rects.push_back(randomRect(x, y, side, side));
                }
            }
            return rects;
        }
        const int count = pick(8) == 0 ? 1 + pick(300) : 1 + pick(12);
        for (int i = 0; i < count; ++i) {
            rects.push_back(
                randomRect(pick(kWidth + 20), pick(kHeight + 20), 1 + pick(90), 1 + pick(70)));
        }
        return rects;
    }

    int pick(int n) { return static_cast<int>(m_rng() % static_cast<std::uint32_t>(n)); }

private:
    std::uint32_t nextSeed() { return static_cast<std::uint32_t>(m_rng()); }

    FrameRect randomRect(int x, int y, int w, int h)
    {
        FrameRect r;
        switch (pick(10)) {
            case 0:
            case 1:
                r = m_jpegs[static_cast<std::size_t>(pick(static_cast<int>(m_jpegs.size())))];
                break;
            case 2:
            case 3:
                r = m_tiles[static_cast<std::size_t>(pick(static_cast<int>(m_tiles.size())))];
                break;
            case 4:
                r = m_jpegs[static_cast<std::size_t>(pick(static_cast<int>(m_jpegs.size())))];
                r.data.resize(r.data.size() * static_cast<std::size_t>(pick(4)) / 4);
                break;
            case 5:
                r = m_tiles[static_cast<std::size_t>(pick(static_cast<int>(m_tiles.size())))];
                r.data.resize(r.data.size() * static_cast<std::size_t>(pick(4)) / 4);
                break;
            default:
                r = solidRect(0, 0, 1, 1, static_cast<std::uint8_t>(m_rng()),
                              static_cast<std::uint8_t>(m_rng()),
                              static_cast<std::uint8_t>(m_rng()));
                if (pick(20) == 0) {
                    r.data.resize(3);
                }
                break;
        }
        r.x = static_cast<std::uint16_t>(x);
        r.y = static_cast<std::uint16_t>(y);
        // Mostly the size of its data, sometimes not.
        if (r.encoding == proto::kEncSolid || pick(3) == 0) {
            r.width = static_cast<std::uint16_t>(w);
            r.height = static_cast<std::uint16_t>(h);
        }
        return r;
    }

    std::mt19937 m_rng;
    std::vector<FrameRect> m_jpegs;
    std::vector<FrameRect> m_tiles;
};

TEST(FrameSurface, MatchesAPlainPictureOverRandomFrames)
{
    constexpr int kW = FrameMaker::kWidth;
    constexpr int kH = FrameMaker::kHeight;
    WorkerPool onePool(0);
    WorkerPool manyPool(7);
    const auto single = FrameSurface::make(kW, kH, onePool);
    const auto parallel = FrameSurface::make(kW, kH, manyPool);
    ReferencePicture reference(kW, kH);
    FrameMaker maker(20261212);
    std::vector<PixelSurface::Hold> shown;  // what a view would hold
    std::shared_ptr<PixelSurface> front = parallel->surface();

    for (int frame = 0; frame < 2000; ++frame) {
        SCOPED_TRACE(frame);
        const std::vector<FrameRect> rects = maker.next();
        std::stop_source stop;
        if (maker.pick(30) == 0) {
            stop.request_stop();
        }
        const auto applied = parallel->apply(rects, stop.get_token());
        const auto alone = single->apply(rects, stop.get_token());

        ASSERT_NE(applied.surface, front) << "the front was painted";
        ASSERT_LE(parallel->bufferCount(), 3u);
        front = applied.surface;

        // The painted rects are a prefix of the drawable ones, in order.
        const auto drawable = RectDecoder::drawable(rects, kW, kH);
        ASSERT_LE(applied.changed.size(), drawable.size());
        if (!stop.stop_requested()) {
            ASSERT_EQ(applied.changed.size(), drawable.size());
        }
        int failures = 0;
        for (std::size_t i = 0; i < applied.changed.size(); ++i) {
            const FrameRect& r = *drawable[i];
            ASSERT_EQ(applied.changed[i], (Rect{r.x, r.y, r.width, r.height}));
            if (reference.paint(r) == RectDecoder::Painted::failed) {
                ++failures;
            }
        }
        ASSERT_EQ(applied.failures, failures);
        ASSERT_EQ(alone.changed, applied.changed);
        ASSERT_EQ(alone.failures, applied.failures);
        ASSERT_TRUE(parallel->pixels() == reference.pixels());
        ASSERT_TRUE(single->pixels() == reference.pixels());

        // The view shows the new front; sometimes it keeps older ones a while.
        if (maker.pick(3) != 0) {
            shown.clear();
        }
        if (shown.size() < 3) {
            shown.emplace_back(applied.surface);
        }
    }
}

TEST(FrameSurface, ReadersNeverSeeHalfAFrame)
{
    // Every frame paints the whole picture in one colour, in tiles big enough
    // to be painted in parallel; a picture with two colours is a torn read.
    WorkerPool pool(3);
    const auto surface = FrameSurface::make(512, 256, pool);
    std::atomic<bool> torn{false};
    std::atomic<int> reads{0};
    {
        std::jthread reader([&](std::stop_token stop) {
            std::vector<PixelSurface::Hold> holds;
            while (!stop.stop_requested()) {
                const Bytes picture = surface->pixels();
                for (std::size_t i = 4; i < picture.size(); i += 4) {
                    if (std::memcmp(&picture[i], &picture[0], 4) != 0) {
                        torn = true;
                    }
                }
                // Hold the front like a view, so that all buffers end up in
                // use and frames are painted into held ones.
                holds.emplace_back(surface->surface());
                if (holds.size() > 3) {
                    holds.erase(holds.begin());
                }
                ++reads;
            }
        });
        for (int frame = 1; frame <= 300 || reads < 20; ++frame) {
            const auto c = static_cast<std::uint8_t>(frame);
            std::vector<FrameRect> rects;
            for (int y = 0; y < 256; y += 128) {
                for (int x = 0; x < 512; x += 128) {
                    rects.push_back(solidRect(x, y, 128, 128, c, c, c));
                }
            }
            surface->apply(rects);
            ASSERT_LE(surface->bufferCount(), 3u);
            ASSERT_LT(frame, 1000000) << "the reader made no progress";
        }
    }
    EXPECT_FALSE(torn);
}

// A buffer the display server still reads (its report that the put is done
// not yet in) is painted only after the report, even when every buffer is in
// use and the painter has to take one of them.
TEST(FrameSurface, ABufferTheServerStillReadsIsPaintedOnlyAfterItsReport)
{
    const auto surface = FrameSurface::make(64, 64);
    // Only the report ends the wait, however slowly this machine gets to it.
    surface->setOutsideReadWait(std::chrono::hours(1));
    std::vector<PixelSurface::OutsideRead> reads;
    for (int frame = 1; frame <= 3; ++frame) {
        const auto c = static_cast<std::uint8_t>(frame);
        reads.emplace_back(surface->apply({solidRect(0, 0, 64, 64, c, c, c)}).surface);
    }
    ASSERT_EQ(surface->bufferCount(), 3u);
    // The oldest buffer, the first frame's, is the one to be painted.
    const std::shared_ptr<PixelSurface> oldest = reads.front().surface();
    const Bytes before = oldest->copyPixels();
    std::atomic<bool> painted{false};
    std::jthread painter([&] {
        surface->apply({solidRect(0, 0, 64, 64, 9, 9, 9)});
        painted = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!oldest->painterWaits() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(oldest->painterWaits());
    EXPECT_FALSE(painted);
    EXPECT_EQ(oldest->copyPixels(), before) << "painted while the server reads it";

    reads.front().release();
    painter.join();
    EXPECT_TRUE(painted);
    EXPECT_EQ(surface->surface(), oldest);
    EXPECT_EQ(pixelAt(surface->pixels(), 64, 5, 5), 0xFF090909u);
}

// A server that never reports on the puts of any buffer (every one of them
// still read) must not stop the picture: the painter paints after its wait.
TEST(FrameSurface, PaintsAfterItsWaitWhenTheServerNeverReports)
{
    const auto surface = FrameSurface::make(64, 64);
    // Not the real second.
    surface->setOutsideReadWait(std::chrono::milliseconds(1));
    std::vector<PixelSurface::OutsideRead> reads;
    for (int frame = 1; frame <= 3; ++frame) {
        const auto c = static_cast<std::uint8_t>(frame);
        reads.emplace_back(surface->apply({solidRect(0, 0, 64, 64, c, c, c)}).surface);
    }
    ASSERT_EQ(surface->bufferCount(), 3u);
    const auto applied = surface->apply({solidRect(0, 0, 64, 64, 9, 9, 9)});
    EXPECT_EQ(applied.surface, reads.front().surface());
    EXPECT_EQ(pixelAt(surface->pixels(), 64, 5, 5), 0xFF090909u);
}

// A stop request ends a wait for the server at once, whatever its length.
TEST(FrameSurface, AStopEndsTheWaitForTheServer)
{
    const auto buffer = PixelSurface::make(8, 8);
    const PixelSurface::OutsideRead read(buffer);
    std::atomic<bool> done{true};
    std::jthread painter([&](std::stop_token stop) {
        // Far longer than any test runs: only the stop ends it.
        done = buffer->waitForOutsideReads(stop, std::chrono::hours(1));
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!buffer->painterWaits() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(buffer->painterWaits());
    painter.request_stop();
    painter.join();
    EXPECT_FALSE(done) << "the read was never released";
    EXPECT_FALSE(buffer->painterWaits());
}

}  // namespace
}  // namespace kit
