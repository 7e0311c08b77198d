/*
 * Tests FrameCanvas, a tightly packed 4-byte-per-pixel buffer that `apply` paints Frame messages
 * into. Solid and lossless rects are painted. A JPEG, damaged, short or unknown rect makes `apply`
 * return false, yet the rects after it are still painted. Rects outside the canvas are dropped
 * without failing. A frame that breaks a size or rect-count limit is refused whole and leaves the
 * canvas untouched. Size changes are counted against a ManualClock, and more than twenty inside
 * ten seconds are refused and set `sizeChangedTooOften`.
 */
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Messages/Frame.hpp"
#include "kit/Picture/FrameCanvas.hpp"
#include "kit/Picture/LosslessTile.hpp"
#include "kit/Util/MonotonicClock.hpp"

#include "tests/kit/Picture/RectDecoderTestSupport.hpp"

namespace kit {
namespace {

using test::jpegRect;
using test::losslessRect;
using test::makeJpeg;
using test::solidRect;

// The canvas pixel at (x, y) as B, G, R, X.
std::array<std::uint8_t, 4> pixelAt(const FrameCanvas& c, int x, int y)
{
    // Offset is (y * width + x) * 4 and assumes rows with no padding; (63, 31) on a 64-wide canvas
    // is (31 * 64 + 63) * 4 = 8188, the last pixel of the 8192-byte buffer.
    const std::uint8_t* p =
        c.pixels().data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(c.width()) +
                             static_cast<std::size_t>(x)) *
                                4;
    return {p[0], p[1], p[2], p[3]};
}

using Pixel = std::array<std::uint8_t, 4>;

class FrameCanvasTest : public ::testing::Test
{
protected:
    // The clock starts at 100 s and moves only when a test advances it.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(100);
};

TEST_F(FrameCanvasTest, StartsBlankAndPaintsKitEncodings)
{
    FrameCanvas canvas(64, 32, clock);
    // A new canvas is all zero, the fourth byte included, so 0 there means never painted.
    EXPECT_EQ(canvas.pixels(), Bytes(64 * 32 * 4, 0));

    const FrameRect tile = losslessRect(10, 4, 20, 9, 5);
    ASSERT_TRUE(canvas.apply(Frame{1, 64, 32, {solidRect(0, 0, 2, 2, 1, 2, 3), tile}}));
    // The solid colour arguments come out in B, G, R order, and the fourth byte is set to 255.
    EXPECT_EQ(pixelAt(canvas, 1, 1), (Pixel{1, 2, 3, 255}));
    // (2, 2) is the first pixel past the 2 x 2 solid rect.
    EXPECT_EQ(pixelAt(canvas, 2, 2), (Pixel{0, 0, 0, 0}));
    // Decoding the tile on its own gives the pixels the canvas must hold.
    const Bytes decoded = LosslessTile::decode(tile.data, 20, 9);
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 20; ++x) {
            const std::uint8_t* d = decoded.data() + static_cast<std::size_t>(y * 20 + x) * 4;
            ASSERT_EQ(pixelAt(canvas, 10 + x, 4 + y), (Pixel{d[0], d[1], d[2], d[3]}));
        }
    }
}

TEST_F(FrameCanvasTest, RectResults)
{
    FrameRect damaged = losslessRect(0, 0, 8, 8, 1);
    // Halving the payload cuts the lossless stream off mid-way.
    damaged.data.resize(damaged.data.size() / 2);
    FrameRect unknown = solidRect(0, 0, 4, 4, 9, 9, 9);
    unknown.encoding = 7;
    FrameRect shortSolid = solidRect(0, 0, 4, 4, 9, 9, 9);
    shortSolid.data.resize(3);
    FrameRect emptyLossless = losslessRect(0, 0, 4, 4, 1);
    emptyLossless.data.clear();
    struct Case
    {
        const char* name;
        FrameRect rect;
        bool result;
    };
    // The first four cases are accepted even though nothing in them can be drawn inside the
    // canvas; the last five each make `apply` return false.
    const std::vector<Case> cases = {
        {"one past the right edge", solidRect(61, 0, 4, 4, 9, 9, 9), true},
        {"one past the bottom edge", solidRect(0, 29, 4, 4, 9, 9, 9), true},
        {"far outside", solidRect(65000, 65000, 4, 4, 9, 9, 9), true},
        {"zero width", solidRect(0, 0, 0, 4, 9, 9, 9), true},
        {"JPEG", jpegRect(0, 0, 8, 8, makeJpeg(8, 8)), false},
        {"solid colour of 3 bytes", shortSolid, false},
        {"damaged lossless", damaged, false},
        {"empty lossless", emptyLossless, false},
        {"unknown encoding", unknown, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameCanvas canvas(64, 32, clock);
        // The marker rect comes after the tested one: it is applied whatever
        // happened before it.
        EXPECT_EQ(canvas.apply(Frame{1, 64, 32, {c.rect, solidRect(63, 31, 1, 1, 4, 5, 6)}}),
                  c.result);
        // The marker is painted in every case, so a failing rect does not stop the frame.
        EXPECT_EQ(pixelAt(canvas, 63, 31), (Pixel{4, 5, 6, 255}));
        if (c.result) {
            // No accepted case may write at (60, 0), for example through a clipped column or a
            // wrapped row.
            EXPECT_EQ(pixelAt(canvas, 60, 0), (Pixel{0, 0, 0, 0}));
        }
    }
}

TEST_F(FrameCanvasTest, RejectedFramesChangeNothing)
{
    // Sixteen rects per frame is allowed and seventeen is not; each rect covers the whole canvas.
    const std::vector<FrameRect> seventeen(17, solidRect(0, 0, 64, 32, 1, 1, 1));
    const std::vector<FrameRect> sixteen(16, solidRect(0, 0, 64, 32, 1, 1, 1));
    struct Case
    {
        const char* name;
        Frame frame;
        bool result;
    };
    const std::vector<Case> cases = {
        {"zero width", Frame{1, 0, 32, {solidRect(0, 0, 1, 1, 1, 1, 1)}}, false},
        {"side above 16384", Frame{1, 16385, 1, {}}, false},
        {"area above the limit", Frame{1, 16384, 8193, {}}, false},
        {"17 pictures claimed", Frame{1, 64, 32, seventeen}, false},
        {"16 pictures claimed", Frame{1, 64, 32, sixteen}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameCanvas canvas(64, 32, clock);
        EXPECT_EQ(canvas.apply(c.frame), c.result);
        EXPECT_EQ(canvas.width(), 64);
        // Only the fourth byte is checked: 255 means painted, 0 means the canvas was left alone.
        EXPECT_EQ(pixelAt(canvas, 0, 0)[3], c.result ? 255 : 0);
    }
}

TEST_F(FrameCanvasTest, TwentySizeChangesWithinTenSeconds)
{
    // The canvas starts at 100 x 100, so the first frame, at 101, is already a change.
    FrameCanvas canvas(100, 100, clock);
    const auto frameOf = [](int side) {
        const auto s = static_cast<std::uint16_t>(side);
        return Frame{1, s, s, {solidRect(0, 0, 1, 1, 7, 7, 7)}};
    };
    // Changes happen at 100, 100.45, ... 108.55 s, twenty in all; after the loop the clock reads
    // 109.0.
    for (int i = 1; i <= 20; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(canvas.apply(frameOf(100 + i)));
        EXPECT_EQ(canvas.width(), 100 + i);
        clock->advance(0.45);
    }
    // 9.0 s after the first change: one too many.
    EXPECT_FALSE(canvas.apply(frameOf(50)));
    EXPECT_TRUE(canvas.sizeChangedTooOften());
    EXPECT_EQ(canvas.width(), 120);
    // The refused frame left the 120-wide picture painted by the previous frame.
    EXPECT_EQ(pixelAt(canvas, 0, 0), (Pixel{7, 7, 7, 255}));
    // Frames of the current size are not size changes.
    EXPECT_TRUE(canvas.apply(frameOf(120)));

    // Just past 10 s after the window opened, a new window opens; the flag
    // stays set.
    clock->advance(10.0 - 9.0 + 0.01);
    // The clock is now at 110.01 s, more than 10 s after the window opened at 100, so this change
    // starts a new window.
    EXPECT_TRUE(canvas.apply(frameOf(50)));
    EXPECT_EQ(canvas.width(), 50);
    EXPECT_TRUE(canvas.sizeChangedTooOften());
    // The new window holds just this one change.
    EXPECT_EQ(canvas.sizeChanges().changes, 1);
}

TEST_F(FrameCanvasTest, LargestLegalScreens)
{
    // 16384 x 8192 is the largest area accepted: 134,217,728 pixels, or 536,870,912 bytes.
    for (const auto& [w, h] : {std::pair{7680, 4320}, std::pair{16384, 8192}}) {
        SCOPED_TRACE(w);
        FrameCanvas canvas(1, 1, clock);
        const auto fw = static_cast<std::uint16_t>(w);
        const auto fh = static_cast<std::uint16_t>(h);
        ASSERT_TRUE(canvas.apply(
            Frame{1,
                  fw,
                  fh,
                  {solidRect(w - 2, h - 3, 2, 3, 9, 8, 7), losslessRect(w - 40, 0, 40, 2, 3)}}));
        EXPECT_EQ(canvas.width(), w);
        EXPECT_EQ(canvas.pixels().size(),
                  static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
        EXPECT_EQ(pixelAt(canvas, w - 1, h - 1), (Pixel{9, 8, 7, 255}));
        // (w - 1, 1) is the last pixel of the tile's second row.
        EXPECT_EQ(pixelAt(canvas, w - 1, 1)[3], 255);
    }
}

}  // namespace
}  // namespace kit
