/*
 * Tests FramePipeline, which has no picture until its first frame and then paints each frame, on a
 * two-worker pool, into a picture of the frame's size. `apply` returns an empty optional for a
 * frame it refuses; otherwise it gives the size and an `applied` record of changed rects, failure
 * count, encodings seen and the surface painted. Unlike FrameCanvas, JPEG is painted, an
 * undecodable rect only adds to `failures`, and pixels never painted read as opaque black. The
 * size, rect-count and size-change limits match the canvas's.
 */
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Messages/Frame.hpp"
#include "kit/Picture/FramePipeline.hpp"
#include "kit/Picture/LosslessTile.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/WorkerPool.hpp"
#include "kit/Wire/Proto.hpp"

#include "tests/kit/Picture/RectDecoderTestSupport.hpp"

namespace kit {
namespace {

using test::jpegRect;
using test::losslessRect;
using test::makeJpeg;
using test::solidRect;

using Pixel = std::array<std::uint8_t, 4>;
using Rect = FrameSurface::Rect;

// The front picture's pixel at (x, y) as B, G, R, A.
Pixel pixelAt(const FramePipeline& pipeline, int x, int y)
{
    // Dereferences without a check, so callers must have applied a frame first.
    const PixelSurface& surface = *pipeline.picture()->surface();
    const PixelSurface::ReadAccess access(surface);
    Pixel pixel{};
    // Rows may be padded, so the offset uses `bytesPerRow` instead of width * 4.
    std::memcpy(pixel.data(),
                access.data() + static_cast<std::size_t>(y) * access.bytesPerRow() +
                    static_cast<std::size_t>(x) * 4,
                4);
    return pixel;
}

// Unpainted pixels are opaque black, where a FrameCanvas starts all zero.
constexpr Pixel kUnpainted = {0, 0, 0, 255};

class FramePipelineTest : public ::testing::Test
{
protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(100);
    // Two workers let rects of one frame be painted in parallel.
    WorkerPool pool{2};
};

TEST_F(FramePipelineTest, PaintsEveryEncodingIntoAPictureOfTheFramesSize)
{
    FramePipeline pipeline(clock, &pool);
    EXPECT_EQ(pipeline.picture(), nullptr);

    const FrameRect tile = losslessRect(10, 4, 20, 9, 5);
    const auto result = pipeline.apply(
        Frame{1,
              64,
              32,
              {solidRect(0, 0, 2, 2, 1, 2, 3), tile, jpegRect(40, 16, 16, 16, makeJpeg(16, 16)),
               solidRect(65000, 0, 4, 4, 9, 9, 9)}});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->width, 64);
    EXPECT_EQ(result->height, 32);
    // `applied.surface` is the picture's current surface once the frame is in.
    EXPECT_EQ(result->applied.surface, pipeline.picture()->surface());
    EXPECT_EQ(result->applied.changed,
              (std::vector<Rect>{{0, 0, 2, 2}, {10, 4, 20, 9}, {40, 16, 16, 16}}))
        << "a rect outside the picture is dropped";
    EXPECT_EQ(result->applied.failures, 0);
    // The set holds each encoding once, however many rects use it.
    EXPECT_EQ(result->applied.encodings,
              (std::set<std::uint8_t>{proto::kEncJpeg, proto::kEncSolid, proto::kEncLossless}));

    EXPECT_EQ(pixelAt(pipeline, 1, 1), (Pixel{1, 2, 3, 255}));
    EXPECT_EQ(pixelAt(pipeline, 2, 2), kUnpainted);
    const Bytes decoded = LosslessTile::decode(tile.data, 20, 9);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 20; ++x) {
            const std::uint8_t* d = decoded.data() + static_cast<std::size_t>(y * 20 + x) * 4;
            ASSERT_EQ(pixelAt(pipeline, 10 + x, 4 + y), (Pixel{d[0], d[1], d[2], d[3]}));
        }
    }

    // A frame of the same size paints into the same picture; one that cannot
    // be decoded is counted and the rest still painted.
    const auto picture = pipeline.picture();
    FrameRect damaged = losslessRect(0, 0, 8, 8, 1);
    damaged.data.resize(damaged.data.size() / 2);
    const auto next = pipeline.apply(Frame{2, 64, 32, {damaged, solidRect(63, 31, 1, 1, 4, 5, 6)}});
    ASSERT_TRUE(next);
    // The damaged rect is counted, yet the frame is still accepted.
    EXPECT_EQ(next->applied.failures, 1);
    EXPECT_EQ(pipeline.picture(), picture);
    EXPECT_EQ(pixelAt(pipeline, 63, 31), (Pixel{4, 5, 6, 255}));
}

TEST_F(FramePipelineTest, FramesThatBreakALimitChangeNothing)
{
    const std::vector<FrameRect> seventeen(17, solidRect(0, 0, 64, 32, 1, 1, 1));
    const std::vector<FrameRect> sixteen(16, solidRect(0, 0, 64, 32, 1, 1, 1));
    struct Case
    {
        const char* name;
        Frame frame;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"zero width", Frame{2, 0, 32, {solidRect(0, 0, 1, 1, 1, 1, 1)}}, false},
        {"side above 16384", Frame{2, 16385, 1, {}}, false},
        {"area above the limit", Frame{2, 16384, 8193, {}}, false},
        {"17 pictures claimed", Frame{2, 64, 32, seventeen}, false},
        {"16 pictures claimed", Frame{2, 64, 32, sixteen}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FramePipeline pipeline(clock, &pool);
        // An empty 64 x 32 frame makes the picture each case is checked against.
        ASSERT_TRUE(pipeline.apply(Frame{1, 64, 32, {}}));
        const auto picture = pipeline.picture();
        EXPECT_EQ(pipeline.apply(c.frame).has_value(), c.accepted);
        EXPECT_EQ(pipeline.picture(), picture);
        // Only the sixteen-rect case paints (0, 0), with 1, 1, 1.
        EXPECT_EQ(pixelAt(pipeline, 0, 0), c.accepted ? (Pixel{1, 1, 1, 255}) : kUnpainted);
        // A frame refused for its size does not count as a size change.
        EXPECT_FALSE(pipeline.sizeChangedTooOften());
    }
}

TEST_F(FramePipelineTest, TwentySizeChangesWithinTenSeconds)
{
    FramePipeline pipeline(clock, &pool);
    const auto frameOf = [](int side) {
        const auto s = static_cast<std::uint16_t>(side);
        return Frame{1, s, s, {solidRect(0, 0, 1, 1, 7, 7, 7)}};
    };
    // The first picture counts as a change too.
    for (int i = 1; i <= 20; ++i) {
        SCOPED_TRACE(i);
        // Frames at t = 100 to 108.55 s, twenty changes counting the first picture at 101.
        const auto result = pipeline.apply(frameOf(100 + i));
        ASSERT_TRUE(result);
        EXPECT_EQ(result->width, 100 + i);
        EXPECT_EQ(pipeline.picture()->width(), 100 + i);
        clock->advance(0.45);
    }
    // 9.0 s after the first change: one too many.
    EXPECT_FALSE(pipeline.apply(frameOf(50)));
    EXPECT_TRUE(pipeline.sizeChangedTooOften());
    EXPECT_EQ(pipeline.picture()->width(), 120);
    // The refused frame left the 120-wide picture and its painted pixel in place.
    EXPECT_EQ(pixelAt(pipeline, 0, 0), (Pixel{7, 7, 7, 255}));
    // Frames of the current size are not size changes.
    EXPECT_TRUE(pipeline.apply(frameOf(120)));

    // Just past 10 s after the window opened, a new window opens; the flag
    // stays set.
    clock->advance(10.0 - 9.0 + 0.01);
    // At 110.01 s, more than 10 s after the window opened at 100, a new window starts.
    EXPECT_TRUE(pipeline.apply(frameOf(50)));
    EXPECT_EQ(pipeline.picture()->width(), 50);
    EXPECT_TRUE(pipeline.sizeChangedTooOften());
}

TEST_F(FramePipelineTest, LargestLegalScreens)
{
    for (const auto& [w, h] : {std::pair{7680, 4320}, std::pair{16384, 8192}}) {
        SCOPED_TRACE(w);
        FramePipeline pipeline(clock, &pool);
        const auto fw = static_cast<std::uint16_t>(w);
        const auto fh = static_cast<std::uint16_t>(h);
        // A 40 x 2 tile at the top-right corner, so its last column is the picture's last column.
        const FrameRect tile = losslessRect(w - 40, 0, 40, 2, 3);
        const auto result =
            pipeline.apply(Frame{1, fw, fh, {solidRect(w - 2, h - 3, 2, 3, 9, 8, 7), tile}});
        ASSERT_TRUE(result);
        EXPECT_EQ(result->applied.failures, 0);
        EXPECT_EQ(pipeline.picture()->width(), w);
        EXPECT_EQ(pipeline.picture()->height(), h);
        EXPECT_EQ(pixelAt(pipeline, w - 1, h - 1), (Pixel{9, 8, 7, 255}));
        const Bytes decoded = LosslessTile::decode(tile.data, 40, 2);
        // The decoded tile is 40 pixels per row, so (40 + 39) * 4 is the last pixel of row 1,
        // which lands at (w - 1, 1).
        const std::uint8_t* last = decoded.data() + (40 + 39) * 4;
        EXPECT_EQ(pixelAt(pipeline, w - 1, 1), (Pixel{last[0], last[1], last[2], last[3]}));
    }
}

}  // namespace
}  // namespace kit
