#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "kit/Messages/MouseCoordinates.hpp"

#include "app/core/Viewer/Input/PictureGeometry.hpp"

namespace app {
namespace {

using Filter = PictureGeometry::Filter;
using kit::PictureLayout;
using kit::ViewRect;
using kit::ViewSize;

TEST(PictureGeometry, FittedKeepsTheAspectAndCentres)
{
    const auto layout = PictureGeometry::layout(1920, 1080, {960, 600}, true, 2);
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->frame, (ViewRect{0, 30, 960, 540}));
    EXPECT_EQ(layout->remoteWidth, 1920);
    EXPECT_EQ(layout->remoteHeight, 1080);
    // Scaled up as well, and across a narrow view: centred horizontally.
    EXPECT_EQ(PictureGeometry::layout(640, 360, {1280, 1000}, true, 1)->frame,
              (ViewRect{0, 140, 1280, 720}));
    EXPECT_EQ(PictureGeometry::layout(640, 360, {1000, 360}, true, 1)->frame,
              (ViewRect{180, 0, 640, 360}));
}

// At 1:1 the scroll view makes the view at least as large as the picture in
// points, and the picture is centred on whole device pixels.
TEST(PictureGeometry, ActualSizeIsCentredOnDevicePixels)
{
    EXPECT_EQ(PictureGeometry::documentSize({1200, 700}, 1920, 1080, false, 2),
              (ViewSize{1200, 700}));
    EXPECT_EQ(PictureGeometry::layout(1920, 1080, {1200, 700}, false, 2)->frame,
              (ViewRect{120, 80, 960, 540}));
    // A window smaller than the picture: the view takes the picture's size,
    // and the picture sits at the origin.
    EXPECT_EQ(PictureGeometry::documentSize({800, 700}, 1920, 1080, false, 2),
              (ViewSize{960, 700}));
    EXPECT_EQ(PictureGeometry::layout(1920, 1080, {960, 700}, false, 2)->frame,
              (ViewRect{0, 80, 960, 540}));
    // An offset of 0.3 points: 0.5 at scale 2, 0 at scale 1.
    EXPECT_EQ(PictureGeometry::snapped(0.3, 2), 0.5);
    EXPECT_EQ(PictureGeometry::snapped(0.3, 1), 0.0);
    EXPECT_EQ(PictureGeometry::layout(1919, 1080, {960.1, 540}, false, 2)->frame.x, 0.5);
    EXPECT_EQ(PictureGeometry::layout(639, 360, {640, 360}, false, 1)->frame.x, 1.0);
    // Fitted, the view is the visible area whatever the picture.
    EXPECT_EQ(PictureGeometry::documentSize({800, 600}, 1920, 1080, true, 2), (ViewSize{800, 600}));
    EXPECT_EQ(PictureGeometry::documentSize({800, 600}, 0, 0, false, 2), (ViewSize{800, 600}));
}

// The device pixels the picture is painted on, in the window, and the pointer
// on them: the device pixel that shows remote pixel p (its centre samples p)
// sends p, wherever in that device pixel the platform puts the pointer (X11:
// its corner; Wayland: its centre; a fractional scale: a rounding error
// either side). Fitted with an odd spare width (a centring offset of half a
// point) and at actual size, at scales 1, 1.5 and 2, in a view that starts
// at the window's corner or below a 41-point band (61.5 device pixels at
// 1.5). (A picture shrunk below one device pixel per remote pixel has no
// device pixel for every remote pixel; its filters mix them.)
TEST(PictureGeometry, TheDevicePixelShowingARemotePixelSendsIt)
{
    struct Case
    {
        const char* name;
        int width;
        int height;
        ViewSize view;
        bool fit;
        double scale;
        kit::ViewPoint origin;
    };
    const Case cases[] = {
        {"fitted 1:1, x offset 426.5", 640, 360, {1493, 360}, true, 1, {0, 41}},
        {"fitted 1:1, y offset 0.5", 640, 360, {640, 361}, true, 1, {0, 0}},
        {"fitted, enlarged, half offset", 640, 360, {1493, 801}, true, 1, {0, 41}},
        {"fitted at 2, half offset", 640, 360, {1493, 360}, true, 2, {0, 41}},
        {"fitted at 1.5, half offset", 640, 360, {1493, 360}, true, 1.5, {0, 41}},
        {"fitted at 1.5, 1:1 in device pixels", 640, 360, {427, 241}, true, 1.5, {0, 41}},
        {"actual size at 1", 640, 360, {640, 360}, false, 1, {0, 41}},
        {"actual size at 1, half offset", 639, 360, {640, 361}, false, 1, {0, 41}},
        {"actual size at 2", 640, 360, {320, 180}, false, 2, {0, 41}},
        {"actual size at 2, centred", 640, 360, {400.5, 300}, false, 2, {0, 41}},
        {"actual size at 1.5", 640, 360, {427, 240}, false, 1.5, {0, 41}},
        {"actual size at 1.5, at the corner", 640, 360, {427, 240}, false, 1.5, {0, 0}},
        {"actual size at 1.5, centred", 640, 360, {700, 500}, false, 1.5, {3, 41}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto layout =
            PictureGeometry::layout(c.width, c.height, c.view, c.fit, c.scale, c.origin);
        ASSERT_TRUE(layout);
        // The painter draws this very frame: its edges are on device pixels.
        const ViewRect& frame = layout->frame;
        EXPECT_EQ(PictureGeometry::deviceFrame(frame, c.scale, c.origin), frame);
        const double left = (c.origin.x + frame.x) * c.scale;
        const double top = (c.origin.y + frame.y) * c.scale;
        const double deviceWidth = frame.width * c.scale;
        const double deviceHeight = frame.height * c.scale;
        for (const double edge : {left, top, deviceWidth, deviceHeight}) {
            EXPECT_NEAR(edge, std::round(edge), 1e-9);
        }
        if (!c.fit) {
            EXPECT_DOUBLE_EQ(deviceWidth, c.width);
            EXPECT_DOUBLE_EQ(deviceHeight, c.height);
        }
        // The device pixel along a side whose centre samples remote pixel p.
        auto shows = [](double start, double devicePixels, int size, int p) {
            return std::round(start) + std::floor((p + 0.5) * std::round(devicePixels) / size);
        };
        struct Probe
        {
            int x;
            int y;
        };
        const Probe probes[] = {
            {0, 0}, {c.width - 1, 0}, {0, c.height - 1},           {c.width - 1, c.height - 1},
            {1, 1}, {100, 50},        {c.width / 2, c.height / 2}, {c.width - 2, c.height - 2}};
        for (const Probe& probe : probes) {
            const double dx = shows(left, deviceWidth, c.width, probe.x);
            const double dy = shows(top, deviceHeight, c.height, probe.y);
            for (const double within : {0.0, 0.5, 0.999, -1e-9}) {
                SCOPED_TRACE("remote pixel " + std::to_string(probe.x) + ", " +
                             std::to_string(probe.y) + ", " + std::to_string(within) +
                             " into its device pixel");
                const kit::ViewPoint point = PictureGeometry::pointerPoint(
                    {(dx + within) / c.scale, (dy + within) / c.scale}, c.scale, c.origin);
                const auto pixel = layout->pixel(point);
                ASSERT_TRUE(pixel);
                EXPECT_EQ(*pixel, (kit::RemotePixel{probe.x, probe.y}));
                EXPECT_EQ(layout->wire(point),
                          (kit::WirePoint{kit::MouseCoordinates::encode(probe.x, c.width),
                                          kit::MouseCoordinates::encode(probe.y, c.height)}));
            }
        }
        // The first and the last device pixel of the frame are its corners;
        // the ones beside them are outside.
        const double right = std::round(left + deviceWidth);
        const double bottom = std::round(top + deviceHeight);
        auto at = [&](double x, double y) {
            return layout->pixel(
                PictureGeometry::pointerPoint({x / c.scale, y / c.scale}, c.scale, c.origin));
        };
        EXPECT_EQ(at(std::round(left), std::round(top)), (kit::RemotePixel{0, 0}));
        EXPECT_EQ(at(right - 1, bottom - 1), (kit::RemotePixel{c.width - 1, c.height - 1}));
        EXPECT_FALSE(at(std::round(left) - 1, std::round(top)));
        EXPECT_FALSE(at(std::round(left), std::round(top) - 1));
        EXPECT_FALSE(at(right, bottom - 1));
        EXPECT_FALSE(at(right - 1, bottom));
    }
}

// Fitted, the picture reaches the window's right edge (a wide picture) or
// its bottom edge (a tall view): the last device column or row is the
// picture's, wherever in its pixel the platform puts the pointer (X11: the
// corner; Wayland: the centre, or anywhere inside), whichever widget Qt
// rounds that position onto.
TEST(PictureGeometry, TheLastDeviceColumnAndRowOfAFittedPictureSendTheEdgePixel)
{
    struct Case
    {
        const char* name;
        ViewSize view;
        double scale;
        bool column;  // else the last row
    };
    const kit::ViewPoint origin{0, 41};
    const Case cases[] = {
        {"1543 wide at 1", {1543, 900}, 1, true},
        {"1024 wide at 1", {1024, 600}, 1, true},
        {"771 points wide at 2", {771, 500}, 2, true},
        {"to the bottom at 2", {640, 334}, 2, false},
        {"to the bottom at 1, odd height", {1400, 733}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto layout = PictureGeometry::layout(640, 360, c.view, true, c.scale, origin);
        ASSERT_TRUE(layout);
        const ViewRect& frame = layout->frame;
        // The frame ends at the view's (and the window's) edge.
        EXPECT_DOUBLE_EQ(c.column ? frame.maxX() : frame.maxY(),
                         c.column ? c.view.width : c.view.height);
        // The last device pixel across, and one in the middle along.
        const double last =
            c.column ? c.view.width * c.scale - 1 : (origin.y + c.view.height) * c.scale - 1;
        const double middle = c.column ? (origin.y + frame.y + frame.height / 2) * c.scale
                                       : (frame.x + frame.width / 2) * c.scale;
        for (const double within : {0.0, 0.25, 0.5, 0.75, 0.999}) {
            SCOPED_TRACE(std::to_string(within) + " into the device pixel");
            const double across = (last + within) / c.scale;
            const double along = (std::floor(middle) + 0.5) / c.scale;
            const kit::ViewPoint inWindow =
                c.column ? kit::ViewPoint{across, along} : kit::ViewPoint{along, across};
            const auto point = PictureGeometry::pointerInView(inWindow, c.scale, origin, c.view);
            ASSERT_TRUE(point);
            const auto pixel = layout->pixel(*point);
            ASSERT_TRUE(pixel);
            EXPECT_EQ(c.column ? pixel->x : pixel->y, c.column ? 639 : 359);
        }
        // The device pixel beyond the edge is not the view's.
        const double beyond = (last + 1.5) / c.scale;
        EXPECT_FALSE(PictureGeometry::pointerInView(
            c.column ? kit::ViewPoint{beyond, 300} : kit::ViewPoint{300, beyond}, c.scale, origin,
            c.view));
    }
}

// A fitted picture in a window of any size in device pixels at any scale:
// the window's size in points is the window system's rounded to whole points
// (as Qt rounds it), and Qt paints that size times the scale, rounded. The
// picture takes every device column (or row) that is both the window's and
// painted, and the last of them sends the host's last column (or row), the
// first its first, wherever in that device pixel the platform puts the
// pointer. Where Qt paints past the window (451 device pixels at 1.5 are 301
// points, painted on 452; under i3 the last column sent 2392 of 2400), the
// picture stops at the window's edge. Where it paints short of it (6 device
// pixels at 1.75 are 3 points, painted on 5), Qt draws nothing on the
// window's last device pixel and hands no widget the pointer there: the
// view cannot show the picture there, and takes the pointer only up to the
// last one it paints.
TEST(PictureGeometry, AFittedPictureReachesTheWindowsLastDevicePixel)
{
    // A host wider than tall, fitted across the window's width; the same
    // turned round, fitted down its height under the 41-point toolbar band.
    constexpr int kLong = 2400;
    constexpr int kShort = 1500;
    for (const double scale : {1.0, 1.25, 1.5, 1.75, 2.0}) {
        for (int pixels = 440; pixels <= 460; ++pixels) {
            for (const bool across : {true, false}) {
                SCOPED_TRACE(testing::Message() << "scale " << scale << ", " << pixels
                                                << " device pixels " << (across ? "wide" : "high"));
                const kit::ViewPoint origin{0, across ? 0.0 : 41.0};
                const double band = origin.y * scale;
                // The window's device pixels along and across the fitted side;
                // the other side leaves room to spare.
                const double window = pixels + (across ? 0 : std::round(band));
                const double spare = 4000;
                const double points = std::round(window / scale);
                const double painted = std::round(points * scale);
                const ViewSize view = across ? ViewSize{points, std::round(spare / scale)}
                                             : ViewSize{std::round(spare / scale), points - 41};
                const ViewSize windowPixels =
                    across ? ViewSize{window, spare} : ViewSize{spare, window};
                const int width = across ? kLong : kShort;
                const int height = across ? kShort : kLong;
                const ViewSize windowPoints =
                    across ? ViewSize{points, view.height} : ViewSize{view.width, points};
                const ViewSize shown =
                    PictureGeometry::shownSize(view, scale, origin, windowPoints, windowPixels);
                const auto layout =
                    PictureGeometry::layout(width, height, shown, true, scale, origin);
                ASSERT_TRUE(layout);
                // The picture's device pixels along the fitted side.
                const ViewRect& frame = layout->frame;
                const double first = std::round((across ? frame.x : origin.y + frame.y) * scale);
                const double end =
                    std::round((across ? frame.maxX() : origin.y + frame.maxY()) * scale);
                const double lastShown = std::min(window, painted) - 1;
                EXPECT_EQ(first, std::floor(across ? 0 : band + 0.5));
                EXPECT_EQ(end - 1, lastShown) << "the picture's last device pixel";
                const int lastPixel = (across ? width : height) - 1;
                // A device pixel across the picture's middle, on the other side.
                const double middle = std::floor((across ? origin.y + frame.y + frame.height / 2
                                                         : origin.x + frame.x + frame.width / 2) *
                                                 scale) +
                                      0.5;
                for (const double within : {0.0, 0.5, 0.999}) {
                    SCOPED_TRACE(within);
                    const auto sent = [&](double device) -> std::optional<int> {
                        const double at = (device + within) / scale;
                        const kit::ViewPoint inWindow = across ? kit::ViewPoint{at, middle / scale}
                                                               : kit::ViewPoint{middle / scale, at};
                        const auto point =
                            PictureGeometry::pointerInView(inWindow, scale, origin, shown, layout);
                        if (!point) {
                            return std::nullopt;
                        }
                        const auto pixel = layout->pixel(*point);
                        if (!pixel) {
                            return std::nullopt;
                        }
                        return across ? pixel->x : pixel->y;
                    };
                    EXPECT_EQ(sent(lastShown), lastPixel) << "the host's last";
                    EXPECT_EQ(sent(first), 0) << "the host's first";
                    EXPECT_EQ(sent(lastShown + 1), std::nullopt) << "past the picture";
                    // The pixels between send what their centres sample.
                    for (const double inside :
                         {first + 1, std::floor((first + lastShown) / 2), lastShown - 1}) {
                        const double at = (inside + within) / scale;
                        const kit::ViewPoint inWindow = across ? kit::ViewPoint{at, middle / scale}
                                                               : kit::ViewPoint{middle / scale, at};
                        EXPECT_EQ(
                            PictureGeometry::pointerInView(inWindow, scale, origin, shown, layout),
                            PictureGeometry::pointerPoint(inWindow, scale, origin));
                    }
                }
            }
        }
    }
}

// At a fractional scale a view below a band of odd device height starts on
// a half device pixel (41 points at 1.5 is 61.5): it owns the device pixels
// from the next one on, as many as its size rounds to, so its last one ends
// half a pixel past its size in points. A picture shown at one device pixel
// per remote pixel fills exactly those, and its last row is sent from there.
TEST(PictureGeometry, AViewStartingOnAHalfDevicePixelOwnsItsLastOne)
{
    const double scale = 1.5;
    const kit::ViewPoint origin{0, 41};
    const ViewSize view{1065, 240};  // 360 device pixels high
    const auto layout = PictureGeometry::layout(640, 360, view, false, scale, origin);
    ASSERT_TRUE(layout);
    struct Case
    {
        double deviceRow;  // of the window, where the X server puts the pointer
        std::optional<int> remoteRow;
    };
    const Case cases[] = {
        {61, std::nullopt},  // the band's last row
        {62, 0},
        {421, 359},
        {422, std::nullopt},  // below the window's content
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("device row " + std::to_string(c.deviceRow));
        for (const double within : {0.0, 0.5, 0.999}) {
            const auto point = PictureGeometry::pointerInView(
                {700 / scale, (c.deviceRow + within) / scale}, scale, origin, view);
            if (!c.remoteRow) {
                EXPECT_FALSE(point);
                continue;
            }
            ASSERT_TRUE(point);
            const auto pixel = layout->pixel(*point);
            ASSERT_TRUE(pixel);
            EXPECT_EQ(pixel->y, *c.remoteRow);
        }
    }
}

TEST(PictureGeometry, NoLayoutWithoutPictureOrRoom)
{
    EXPECT_FALSE(PictureGeometry::layout(0, 1080, {960, 600}, true, 2));
    EXPECT_FALSE(PictureGeometry::layout(1920, -1, {960, 600}, false, 2));
    EXPECT_FALSE(PictureGeometry::layout(1920, 1080, {0, 600}, true, 2));
    EXPECT_FALSE(PictureGeometry::layout(1920, 1080, {960, 0}, false, 2));
    // Without a layout: linear filters and the cursor at its own size.
    EXPECT_EQ(PictureGeometry::filters(std::nullopt, 2, true),
              (PictureGeometry::Filters{Filter::linear, Filter::linear}));
    EXPECT_EQ(PictureGeometry::cursorFactor(std::nullopt, 2), 1.0);
}

// A picture 1000 remote pixels wide drawn `ratio` screen pixels per remote
// pixel on a screen of scale 1.
PictureLayout layoutAt(double ratio)
{
    return PictureLayout{ViewRect{0, 0, 1000 * ratio, 500 * ratio}, 1000, 500};
}

TEST(PictureGeometry, FiltersAndCursorFactorFollowTheRatio)
{
    struct Case
    {
        double ratio;
        Filter minification;
        double cursorFactor;
        int halfSteps;
        bool smoothPaint;  // with smooth scaling on
    };
    const Case cases[] = {
        {0.1, Filter::trilinear, 0.25, 3, true}, {0.2, Filter::trilinear, 0.25, 2, true},
        {0.3, Filter::trilinear, 0.3, 1, true},  {0.5, Filter::trilinear, 0.5, 0, true},
        {0.95, Filter::trilinear, 1.0, 0, true}, {1.0, Filter::linear, 1.0, 0, false},
        {2.0, Filter::linear, 1.0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        const PictureLayout layout = layoutAt(c.ratio);
        const auto filters = PictureGeometry::filters(layout, 1, true);
        EXPECT_EQ(filters.minification, c.minification);
        EXPECT_EQ(filters.magnification, Filter::linear);
        EXPECT_DOUBLE_EQ(PictureGeometry::cursorFactor(layout, 1), c.cursorFactor);
        EXPECT_EQ(PictureGeometry::halfSteps(c.ratio), c.halfSteps);
        EXPECT_EQ(PictureGeometry::smoothPaint(filters, c.ratio), c.smoothPaint);
    }
    // Without smooth scaling a magnified picture shows its pixels; shrinking
    // still filters.
    const auto sharp = PictureGeometry::filters(layoutAt(2.0), 1, false);
    EXPECT_EQ(sharp.magnification, Filter::nearest);
    EXPECT_FALSE(PictureGeometry::smoothPaint(sharp, 2.0));
    EXPECT_TRUE(
        PictureGeometry::smoothPaint(PictureGeometry::filters(layoutAt(0.5), 1, false), 0.5));
    // The backing scale counts: 0.5 points per pixel on a scale-2 screen is
    // one device pixel per remote pixel.
    EXPECT_EQ(PictureGeometry::filters(layoutAt(0.5), 2, true).minification, Filter::linear);
    EXPECT_EQ(PictureGeometry::cursorFactor(layoutAt(0.5), 2), 1.0);
}

TEST(PictureGeometry, CursorImageSizeAndHotSpotInPoints)
{
    EXPECT_EQ(PictureGeometry::cursorImage(32, 32, 40, 5, 1.0, 2),
              (PictureGeometry::CursorImage{16, 16, 15, 2.5}));
    EXPECT_EQ(PictureGeometry::cursorImage(32, 32, 8, 8, 0.5, 1),
              (PictureGeometry::CursorImage{16, 16, 4, 4}));
    EXPECT_EQ(PictureGeometry::cursorImage(32, 16, 0, 100, 1.0, 1),
              (PictureGeometry::CursorImage{32, 16, 0, 15}));
}

}  // namespace
}  // namespace app
