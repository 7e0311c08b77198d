/*
 * Checks how a PictureLayout places the remote picture in a view and turns view points into remote
 * pixels, clamped pixels and wire coordinates. It also checks the remote cursor's scale and the
 * mouse button mapping. Cases cover points outside the frame, a letterboxed fit, degenerate
 * layouts and non-finite input.
 */
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Input/CursorScale.hpp"
#include "kit/Input/MouseButtonMap.hpp"
#include "kit/Input/PictureLayout.hpp"

namespace kit {
namespace {

// Used to feed non-finite coordinates and scales, checking that they still give a defined result.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(PictureLayout, FitCentresThePictureKeepingItsShape)
{
    // Fitting 1920 by 1080 into a 1000 square, the width limits the scale to 1000/1920. The height
    // is then 1080 × 1000/1920 = 562.5, centred at (1000 − 562.5)/2 = 218.75.
    EXPECT_EQ(PictureLayout::fit(1920, 1080, {1000, 1000}).frame,
              (ViewRect{0, 218.75, 1000, 562.5}));
    EXPECT_EQ(PictureLayout::fit(1080, 1920, {1000, 1000}).frame,
              (ViewRect{218.75, 0, 562.5, 1000}));
    EXPECT_EQ(PictureLayout::fit(800, 600, {800, 600}).frame, (ViewRect{0, 0, 800, 600}));
    // Dividing the picture by the scale 2.0 gives a 960 by 540 frame at the origin.
    EXPECT_EQ(PictureLayout::actualSize(1920, 1080, 2.0).frame, (ViewRect{0, 0, 960, 540}));
}

// pixel is empty for points outside the picture, while clamped is the nearest pixel inside it.
struct PointCase
{
    const char* name;
    PictureLayout layout;
    ViewPoint point;
    std::optional<RemotePixel> pixel;
    RemotePixel clamped;
    WirePoint wire;
};

TEST(PictureLayout, ViewPointsToPixelsAndWireCoordinates)
{
    const PictureLayout full{{0, 0, 1920, 1080}, 1920, 1080};
    const PictureLayout fitted = PictureLayout::fit(1920, 1080, {1000, 1000});
    const PictureLayout zeroWidth{{0, 0, 0, 1080}, 1920, 1080};
    const PictureLayout noPicture{{0, 0, 100, 100}, 0, 0};
    const PictureLayout onePixel{{0, 0, 10, 10}, 1, 1};
    // The expected wire values match a pixel's centre scaled to 0–65535 and rounded. For example,
    // (0 + 0.5) × 65535 / 1920 ≈ 17, (1919 + 0.5) × 65535 / 1920 ≈ 65518, and 0.5 × 65535 / 1 ≈
    // 32768 for the one-pixel picture.
    const std::vector<PointCase> cases = {
        {"top left corner", full, {0, 0}, RemotePixel{0, 0}, {0, 0}, {17, 30}},
        {"right edge is outside", full, {1920, 0}, std::nullopt, {1919, 0}, {65518, 30}},
        {"far beyond the right", full, {5000, 2000}, std::nullopt, {1919, 1079}, {65518, 65505}},
        {"left of the picture", full, {-3, 500}, std::nullopt, {0, 500}, {17, 30371}},
        {"the middle", full, {960, 540}, RemotePixel{960, 540}, {960, 540}, {32785, 32798}},
        {"fitted, in the letterbox", fitted, {500, 100}, std::nullopt, {960, 0}, {32785, 30}},
        {"fitted, first row", fitted, {0, 218.75}, RemotePixel{0, 0}, {0, 0}, {17, 30}},
        {"fitted, last pixel",
         fitted,
         {999.99, 781.24},
         RemotePixel{1919, 1079},
         {1919, 1079},
         {65518, 65505}},
        {"frame of zero width", zeroWidth, {10, 10}, std::nullopt, {0, 0}, {17, 30}},
        {"no remote picture", noPicture, {50, 50}, RemotePixel{0, 0}, {0, 0}, {0, 0}},
        {"a one-pixel picture", onePixel, {5, 5}, RemotePixel{0, 0}, {0, 0}, {32768, 32768}},
        {"not a number", full, {kNaN, kNaN}, std::nullopt, {0, 0}, {17, 30}},
        {"infinite", full, {kInf, -kInf}, std::nullopt, {1919, 0}, {65518, 30}},
        {"huge", full, {1e300, -1e300}, std::nullopt, {1919, 0}, {65518, 30}},
    };
    for (const PointCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.layout.pixel(c.point), c.pixel);
        EXPECT_EQ(c.layout.clampedPixel(c.point), c.clamped);
        const WirePoint wire = c.layout.wire(c.point);
        EXPECT_EQ(wire.nx, c.wire.nx);
        EXPECT_EQ(wire.ny, c.wire.ny);
    }
}

TEST(PictureLayout, ScaleOfTheRemoteCursor)
{
    const PictureLayout half{{0, 0, 960, 540}, 1920, 1080};
    // A 960-wide frame showing 1920 remote pixels gives 960 × 2.0 / 1920 = 1.0 screen pixel per
    // remote pixel.
    EXPECT_DOUBLE_EQ(half.screenPixelsPerRemotePixel(2.0), 1.0);
    EXPECT_DOUBLE_EQ(half.screenPixelsPerRemotePixel(1.0), 0.5);
    EXPECT_DOUBLE_EQ((PictureLayout{{0, 0, 100, 100}, 0, 0}).screenPixelsPerRemotePixel(2.0), 1.0);

    // In these expectations, 0.95 and 2.0 give 1.0, 0.9 and 0.5 pass unchanged, 0.1 is raised to
    // 0.25, and NaN gives 1.0.
    EXPECT_DOUBLE_EQ(CursorScale::factor(0.95), 1.0);
    EXPECT_DOUBLE_EQ(CursorScale::factor(0.9), 0.9);
    EXPECT_DOUBLE_EQ(CursorScale::factor(0.5), 0.5);
    EXPECT_DOUBLE_EQ(CursorScale::factor(0.1), 0.25);
    EXPECT_DOUBLE_EQ(CursorScale::factor(2.0), 1.0);
    EXPECT_DOUBLE_EQ(CursorScale::factor(kNaN), 1.0);
}

TEST(MouseButtonMap, ButtonsZeroToFour)
{
    for (int n = 0; n <= 4; ++n) {
        EXPECT_EQ(MouseButtonMap::wireButton(n), std::optional<std::uint8_t>(n));
    }
    EXPECT_EQ(MouseButtonMap::wireButton(5), std::nullopt);
    EXPECT_EQ(MouseButtonMap::wireButton(-1), std::nullopt);
    // 256 must not wrap to 0, as it would if it were narrowed to a byte.
    EXPECT_EQ(MouseButtonMap::wireButton(256), std::nullopt);
}

}  // namespace
}  // namespace kit
