/*
 * Checks PictureZoom, which keeps a zoom factor and a centre given as fractions of the remote
 * picture, and lays a 1920 by 1080 picture out in a view. pinch, pan, keepVisible and roomChanged
 * each take the picture and view sizes and change that state. layout turns the state into a frame
 * in view coordinates. The fixed cases check worked numbers and clamps. A random run checks that
 * the zoom stays between 1 and kMaxZoom and that the frame never leaves a gap.
 */
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Viewer/Touch/PictureZoom.hpp"

namespace kit {
namespace {

constexpr int kRw = 1920;
constexpr int kRh = 1080;
constexpr ViewSize kSquare{1000, 1000};
constexpr ViewPoint kMiddle{500, 500};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void expectNear(ViewPoint actual, ViewPoint expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-9);
    EXPECT_NEAR(actual.y, expected.y, 1e-9);
}

// Compares every side of the frame within a tolerance, since the frames come from divisions.
void expectFrame(const PictureZoom& zoom, ViewSize view, ViewRect expected)
{
    const ViewRect frame = zoom.layout(kRw, kRh, view).frame;
    EXPECT_NEAR(frame.x, expected.x, 1e-9);
    EXPECT_NEAR(frame.y, expected.y, 1e-9);
    EXPECT_NEAR(frame.width, expected.width, 1e-9);
    EXPECT_NEAR(frame.height, expected.height, 1e-9);
}

PictureZoom zoomedBy(double factor, ViewPoint around = kMiddle, ViewSize view = kSquare)
{
    PictureZoom zoom;
    zoom.pinch(factor, around, kRw, kRh, view);
    return zoom;
}

TEST(PictureZoom, StartsFitted)
{
    const PictureZoom zoom;
    EXPECT_EQ(zoom.zoom(), 1.0);
    EXPECT_EQ(zoom.center(), (ViewPoint{0.5, 0.5}));
    EXPECT_FALSE(zoom.isZoomed());
    const PictureLayout layout = zoom.layout(kRw, kRh, kSquare);
    // A scale of 1000 / 1920 makes the picture 562.5 high, centred with (1000 − 562.5) / 2 =
    // 218.75 above it.
    EXPECT_EQ(layout.frame, (ViewRect{0, 218.75, 1000, 562.5}));
    EXPECT_EQ(layout.remoteWidth, kRw);
    EXPECT_EQ(layout.remoteHeight, kRh);
}

struct PinchCase
{
    const char* name;
    double factor;
    ViewPoint around;
    double zoom;
    ViewPoint center;
    ViewRect frame;
};

TEST(PictureZoom, PinchFromTheStart)
{
    const ViewRect fitted{0, 218.75, 1000, 562.5};
    // At zoom 2 the picture is 2000 by 1125; around the middle it sits at 500 − 1000 = −500 and
    // 500 − 562.5 = −62.5. Around x 250 the point a quarter across stays at 250, so x = 250 − 0.25
    // × 2000 = −250 and the centre is (500 + 250) / 2000 = 0.375. At 1.5 the height is 843.75, so
    // y = (1000 − 843.75) / 2 = 78.125.
    const std::vector<PinchCase> cases = {
        {"by 2 around the middle", 2, kMiddle, 2, {0.5, 0.5}, {-500, -62.5, 2000, 1125}},
        // The picture point under the finger (a quarter across) stays there.
        {"by 2 left of the middle", 2, {250, 500}, 2, {0.375, 0.5}, {-250, -62.5, 2000, 1125}},
        // The top left corner would leave a gap above; the edge holds.
        {"by 2 at the top left corner",
         2,
         {0, 218.75},
         2,
         {0.25, 500.0 / 1125},
         {0, 0, 2000, 1125}},
        {"by 1.5: taller than the view, still centred across",
         1.5,
         kMiddle,
         1.5,
         {0.5, 0.5},
         {-250, 78.125, 1500, 843.75}},
        {"far out stops at 8", 1e9, kMiddle, 8, {0.5, 0.5}, {-3500, -1750, 8000, 4500}},
        {"infinitely far out stops at 8",
         std::numeric_limits<double>::infinity(),
         kMiddle,
         8,
         {0.5, 0.5},
         {-3500, -1750, 8000, 4500}},
        {"below 1 shows the whole picture", 0.5, {100, 300}, 1, {0.5, 0.5}, fitted},
        {"by 0 changes nothing", 0, kMiddle, 1, {0.5, 0.5}, fitted},
        {"by a negative factor changes nothing", -2, kMiddle, 1, {0.5, 0.5}, fitted},
        {"by NaN changes nothing", kNaN, kMiddle, 1, {0.5, 0.5}, fitted},
        {"around NaN changes nothing", 2, {kNaN, 0}, 1, {0.5, 0.5}, fitted},
    };
    for (const PinchCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PictureZoom zoom = zoomedBy(c.factor, c.around);
        EXPECT_DOUBLE_EQ(zoom.zoom(), c.zoom);
        expectNear(zoom.center(), c.center);
        expectFrame(zoom, kSquare, c.frame);
    }
}

TEST(PictureZoom, PinchingAZoomedPicture)
{
    // The second pinch keeps the point a quarter across and halfway down under the finger: x = 250
    // − 0.25 × 4000 = −750 and y = 500 − 0.5 × 2250 = −625. Then 4 × 0.2 = 0.8 is below 1, which
    // resets the zoom.
    PictureZoom zoom = zoomedBy(2, {250, 500});
    zoom.pinch(2, {250, 500}, kRw, kRh, kSquare);
    EXPECT_DOUBLE_EQ(zoom.zoom(), 4);
    expectFrame(zoom, kSquare, {-750, -625, 4000, 2250});

    zoom.pinch(0.2, {900, 900}, kRw, kRh, kSquare);
    EXPECT_EQ(zoom, PictureZoom());

    // Nothing to measure against: no view, or no picture yet.
    zoom = zoomedBy(2, kMiddle, {0, 1000});
    EXPECT_EQ(zoom, PictureZoom());
    zoom.pinch(2, kMiddle, 0, 0, kSquare);
    EXPECT_EQ(zoom, PictureZoom());
}

// From −500, a move of 100 to the right gives −400 and a centre of (500 + 400) / 2000 = 0.45. Huge
// moves stop at the edges: 0 one way, and 1000 − 2000 = −1000 and 1000 − 1125 = −125 the other.
TEST(PictureZoom, PanMovesAZoomedPictureAndStopsAtItsEdges)
{
    PictureZoom zoom;
    zoom.pan({100, 100}, kRw, kRh, kSquare);
    EXPECT_EQ(zoom, PictureZoom());

    zoom = zoomedBy(2);
    zoom.pan({100, -50}, kRw, kRh, kSquare);
    expectNear(zoom.center(), {0.45, 0.5 + 50.0 / 1125});
    expectFrame(zoom, kSquare, {-400, -112.5, 2000, 1125});

    zoom.pan({1e6, 1e6}, kRw, kRh, kSquare);
    expectFrame(zoom, kSquare, {0, 0, 2000, 1125});
    expectNear(zoom.center(), {0.25, 500.0 / 1125});

    zoom.pan({-1e300, -1e300}, kRw, kRh, kSquare);
    expectFrame(zoom, kSquare, {-1000, -125, 2000, 1125});
    expectNear(zoom.center(), {0.75, 625.0 / 1125});

    const PictureZoom before = zoom;
    zoom.pan({kNaN, 10}, kRw, kRh, kSquare);
    EXPECT_EQ(zoom, before);

    // Zoomed only far enough to be wider than the view: down it stays
    // centred whatever the fingers do.
    zoom = zoomedBy(1.5);
    // Across, −250 + 300 would leave a gap on the left, so x stops at 0 and the centre becomes 500
    // / 1500. Down, 843.75 is less than 1000, so y stays at 78.125.
    zoom.pan({300, 30}, kRw, kRh, kSquare);
    expectFrame(zoom, kSquare, {0, 78.125, 1500, 843.75});
    expectNear(zoom.center(), {500.0 / 1500, 0.5});
}

// Points at least 44 from every side leave the zoom alone. At (10, 980) the frame moves 44 − 10 =
// 34 to the right and 980 − 956 = 24 up, which brings the point 44 inside the view.
TEST(PictureZoom, KeepVisiblePansOnlyForAPointNearTheEdge)
{
    PictureZoom zoom = zoomedBy(2);
    const PictureZoom start = zoom;
    for (const ViewPoint inside : {ViewPoint{44, 44}, ViewPoint{956, 956}, kMiddle}) {
        zoom.keepVisible(inside, 44, kRw, kRh, kSquare);
        EXPECT_EQ(zoom, start);
    }

    zoom.keepVisible({10, 980}, 44, kRw, kRh, kSquare);
    expectFrame(zoom, kSquare, {-500 + 34, -62.5 - 24, 2000, 1125});
}

// The height above the keyboard is clamped between 0 and the view's height, NaN gives 0, and the
// width is kept.
TEST(PictureZoom, RoomAboveTheKeyboard)
{
    EXPECT_EQ(PictureZoom::room({800, 600}, -10), (ViewSize{800, 0}));
    EXPECT_EQ(PictureZoom::room({800, 600}, 700), (ViewSize{800, 600}));
    EXPECT_EQ(PictureZoom::room({800, 600}, 350.5), (ViewSize{800, 350.5}));
    EXPECT_EQ(PictureZoom::room({800, 600}, kNaN), (ViewSize{800, 0}));
}

// In the 1000 by 400 view the fitted picture is 400 high, and zoom 2 makes it 800. With only 200
// left the fitted height halves, so the zoom doubles to 4 to keep the width, and the 800-high
// frame centres on the new middle at 100.
TEST(PictureZoom, MakingRoomForAKeyboardKeepsTheDisplayedWidth)
{
    // A wide view, so the fitted picture is as high as the view and shrinks
    // with it when the keyboard comes.
    const ViewSize full{1000, 400};
    const ViewSize above = PictureZoom::room(full, 200);
    PictureZoom zoom = zoomedBy(2, {500, 200}, full);
    const double shownWidth = zoom.layout(kRw, kRh, full).frame.width;

    zoom.roomChanged(full, above, kRw, kRh);
    EXPECT_DOUBLE_EQ(zoom.zoom(), 4);
    EXPECT_DOUBLE_EQ(zoom.layout(kRw, kRh, above).frame.width, shownWidth);
    expectFrame(zoom, above, {500 - shownWidth / 2, 100 - 400, shownWidth, 800});

    // Going away again, the zoom comes back.
    zoom.roomChanged(above, full, kRw, kRh);
    EXPECT_DOUBLE_EQ(zoom.zoom(), 2);

    // A zoom that would drop to 1 or below shows the whole picture.
    zoom = zoomedBy(1.5, {500, 200}, above);
    zoom.roomChanged(above, full, kRw, kRh);
    EXPECT_EQ(zoom, PictureZoom());

    // A zoom that would pass the maximum stops there.
    zoom = zoomedBy(6, {500, 200}, full);
    zoom.roomChanged(full, above, kRw, kRh);
    EXPECT_DOUBLE_EQ(zoom.zoom(), PictureZoom::kMaxZoom);

    // Unchanged: a changed width, the same height, or a picture at zoom 1.
    zoom = zoomedBy(2, {500, 200}, full);
    const PictureZoom before = zoom;
    zoom.roomChanged(full, {900, 200}, kRw, kRh);
    zoom.roomChanged(full, full, kRw, kRh);
    EXPECT_EQ(zoom, before);
    PictureZoom unzoomed;
    unzoomed.roomChanged(full, above, kRw, kRh);
    EXPECT_EQ(unzoomed, PictureZoom());
}

// Whatever the fingers and the keyboard do, the picture covers the view
// along every side where it is larger than the view, is centred where it is
// not, and the zoom stays within its bounds.
TEST(PictureZoom, ZoomAndPanNeverLeaveThePicture)
{
    // A fixed seed makes any failure repeat with the same steps.
    std::mt19937 random(117);
    std::uniform_real_distribution<double> unit(0, 1);
    const std::vector<std::pair<int, int>> remotes = {
        {1920, 1080}, {1080, 1920}, {800, 600}, {3840, 1600}, {1, 1}};
    const std::vector<ViewSize> views = {{1000, 1000}, {1024, 768}, {768, 1024}, {320, 640}};
    for (int round = 0; round < 500; ++round) {
        const auto [rw, rh] = remotes.at(static_cast<std::size_t>(round) % remotes.size());
        // The remote changes every round and the view every fifth round, so all twenty pairs come
        // up.
        ViewSize view = views.at(static_cast<std::size_t>(round / 5) % views.size());
        const ViewSize fullView = view;
        PictureZoom zoom;
        for (int step = 0; step < 30; ++step) {
            // Points reach 20 percent past each side, so fingers outside the view are tried too.
            const ViewPoint point{unit(random) * view.width * 1.4 - view.width * 0.2,
                                  unit(random) * view.height * 1.4 - view.height * 0.2};
            switch (std::uniform_int_distribution<>(0, 4)(random)) {
                case 0:
                    // Factors run from e^−2 to e^2, roughly 0.14 to 7.4, so pinches go both in and
                    // out.
                    zoom.pinch(std::exp(unit(random) * 4 - 2), point, rw, rh, view);
                    break;
                case 1:
                case 2:
                    zoom.pan({(unit(random) - 0.5) * 3000, (unit(random) - 0.5) * 3000}, rw, rh,
                             view);
                    break;
                case 3:
                    zoom.keepVisible(point, 44, rw, rh, view);
                    break;
                default: {
                    // Brings a keyboard up, using point.y as the room, which may be negative or
                    // past the bottom, or takes it away again.
                    const ViewSize next =
                        view == fullView ? PictureZoom::room(fullView, point.y) : fullView;
                    zoom.roomChanged(view, next, rw, rh);
                    view = next;
                    break;
                }
            }
            SCOPED_TRACE(std::to_string(round) + "/" + std::to_string(step));
            ASSERT_GE(zoom.zoom(), 1.0);
            ASSERT_LE(zoom.zoom(), PictureZoom::kMaxZoom);
            if (!zoom.isZoomed()) {
                ASSERT_EQ(zoom.center(), (ViewPoint{0.5, 0.5}));
            }
            ASSERT_GE(zoom.center().x, 0.0);
            ASSERT_LE(zoom.center().x, 1.0);
            ASSERT_GE(zoom.center().y, 0.0);
            ASSERT_LE(zoom.center().y, 1.0);
            const ViewRect frame = zoom.layout(rw, rh, view).frame;
            // A side no larger than the view must be centred. A larger side must start at or
            // before 0 and end at or beyond the far edge, with 1e-6 of slack for rounding.
            const auto covers = [](double origin, double drawn, double side) {
                constexpr double kSlack = 1e-6;
                if (drawn <= side) {
                    return std::abs(origin - (side - drawn) / 2) < kSlack;
                }
                return origin <= kSlack && origin + drawn >= side - kSlack;
            };
            ASSERT_TRUE(covers(frame.x, frame.width, view.width)) << frame.x << " " << frame.width;
            ASSERT_TRUE(covers(frame.y, frame.height, view.height))
                << frame.y << " " << frame.height;
        }
    }
}

}  // namespace
}  // namespace kit
