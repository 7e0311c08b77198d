#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/Viewer/Window/ViewerGeometry.hpp"

namespace app::viewerGeometry {
namespace {

TEST(ViewerGeometryTest, ANewWindowStepsOffTheCornersOfOpenOnes)
{
    const double step = 28;
    const auto at = [](double x, double y) { return Rect{x, y, 700, 500}; };
    struct Case
    {
        const char* name;
        std::vector<Rect> others;
        Rect placed;
    };
    const Case cases[] = {
        {"no other window", {}, at(100, 80)},
        {"one on the same corner", {at(100, 80)}, at(128, 108)},
        {"within a pixel", {at(100.6, 79.4)}, at(128, 108)},
        {"a pixel away in x", {at(101, 80)}, at(100, 80)},
        {"a pixel away in y", {at(100, 79)}, at(100, 80)},
        {"two at successive steps", {at(128, 108), at(100, 80)}, at(156, 136)},
        {"never more steps than windows", {at(100, 80), at(128, 108), at(999, 0)}, at(156, 136)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cascade(at(100, 80), step, c.others), c.placed);
    }
}

// A cascaded window stays wholly on its screen's visible area: at 1366 x 768
// a second 1366 x 707 viewer (the screen's width, a 24-pixel title bar) used
// to land at (24, 54), its right edge with the close button and its bottom
// off the screen; a step with no room below used to let the bottom pass the
// edge.
TEST(ViewerGeometryTest, ACascadedWindowStaysInsideTheVisibleArea)
{
    const double step = 24;
    const Rect small{0, 0, 1366, 768};
    // The title bar and a 60-pixel window.
    const double least = 24 + 60;
    const auto at = [](double x, double y, double height = 600) { return Rect{x, y, 800, height}; };
    struct Case
    {
        const char* name;
        Rect frame;
        Rect visible;
        std::vector<Rect> others;
        Rect placed;
    };
    const Case cases[] = {
        {"room to step: as without an area", at(100, 80), small, {at(100, 80)}, at(124, 104)},
        {"as wide as the screen: steps down only",
         Rect{0, 30, 1366, 707},
         small,
         {Rect{0, 30, 1366, 707}},
         Rect{0, 54, 1366, 707}},
        {"no room below: shorter, ending at the bottom edge",
         at(566, 168),
         small,
         {at(566, 168)},
         at(566, 192, 576)},
        {"a third steps off the second that was made shorter",
         Rect{0, 61, 1366, 707},
         small,
         {Rect{0, 61, 1366, 707}, Rect{0, 85, 1366, 683}},
         Rect{0, 109, 1366, 659}},
        {"shorter down to its minimum",
         Rect{100, 44, 700, 150},
         Rect{0, 0, 800, 200},
         {Rect{100, 44, 700, 150}, Rect{100, 68, 700, 132}, Rect{100, 92, 700, 108}},
         Rect{100, 116, 700, 84}},
        {"past its minimum: again from the top, at its full height",
         Rect{100, 44, 700, 150},
         Rect{0, 0, 800, 200},
         {Rect{100, 44, 700, 150}, Rect{100, 68, 700, 132}, Rect{100, 92, 700, 108},
          Rect{100, 116, 700, 84}},
         Rect{100, 0, 700, 150}},
        {"a frame given off the screen is moved on", at(-50, 700), small, {}, at(0, 168)},
        {"a frame larger than the area is left to the window manager",
         Rect{-88, -80, 1200, 900},
         Rect{0, 28, 1024, 740},
         {},
         Rect{-88, -80, 1200, 900}},
        {"larger in width only: kept inside in height",
         Rect{-88, 700, 1200, 600},
         Rect{0, 28, 1024, 740},
         {},
         Rect{-88, 168, 1200, 600}},
        {"an area that does not start at the origin",
         at(1900, 300),
         Rect{1920, 32, 1280, 992},
         {},
         at(1920, 300)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rect placed = cascade(c.frame, step, c.others, CascadeArea{c.visible, least});
        EXPECT_EQ(placed, c.placed);
        if (c.frame.width <= c.visible.width && c.frame.height <= c.visible.height) {
            EXPECT_GE(placed.x, c.visible.x);
            EXPECT_GE(placed.y, c.visible.y);
            EXPECT_LE(placed.x + placed.width, c.visible.x + c.visible.width);
            EXPECT_LE(placed.y + placed.height, c.visible.y + c.visible.height);
        }
    }
}

// Viewers of a large screen on a small one, each centred and cascaded off
// the ones before it, lie wholly on the screen, and every title bar stays in
// sight above the later windows. At 1366 x 768 the third and fourth of four
// 1257 x 706 frames used to run 23 and 50 pixels past the bottom edge.
TEST(ViewerGeometryTest, ManyLargeViewersLieOnTheScreenWithEveryTitleBarInSight)
{
    const double step = 27;
    const Rect screen{0, 0, 1366, 768};
    const Rect frame{0, 0, 1257, 706};
    std::vector<Rect> open;
    for (int i = 0; i < 4; ++i) {
        const Point middle = centred(screen, frame.width, frame.height);
        open.push_back(cascade(Rect{middle.x, middle.y, frame.width, frame.height}, step, open,
                               CascadeArea{screen, step + kMinHeight}));
    }
    const std::vector<Rect> placed = {
        {55, 31, 1257, 706}, {82, 58, 1257, 706}, {109, 85, 1257, 683}, {109, 112, 1257, 656}};
    EXPECT_EQ(open, placed);
    for (std::size_t i = 0; i < open.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(open[i].y + open[i].height, screen.height) << "the bottom on the screen";
        for (std::size_t later = i + 1; later < open.size(); ++later) {
            EXPECT_GE(open[later].y, open[i].y + step) << "over the title bar of " << later;
        }
    }
}

TEST(ViewerGeometryTest, TheWindowTakesThePictureSizeWithinTheScreenAndAboveTheToolbar)
{
    const Rect screen{0, 0, 1920, 1080};
    struct Case
    {
        const char* name;
        Rect visible;
        double scale;
        int width;
        int height;
        double statsRoom;
        double toolbar;
        Size content;
    };
    const Case cases[] = {
        // 640 x 360 fits: 1:1, the toolbar's room widens it, the band adds 41.
        {"small picture, demo room", screen, 1, 640, 360, 460, 700, {1160, 401}},
        {"small picture, narrow toolbar", screen, 1, 1000, 360, 0, 500, {1000, 401}},
        // 3840 x 2160 on 1920 x 1080: f = min(1766.4/3840, (993.6-28-41)/2160) = 0.428
        {"large picture shrinks", screen, 1, 3840, 2160, 0, 500, {1644, 966}},
        {"backing scale 2 halves the picture", screen, 2, 1280, 720, 0, 500, {640, 401}},
        {"the toolbar's room never exceeds the screen",
         {0, 0, 900, 700},
         1,
         400,
         300,
         460,
         700,
         {900, 341}},
        // No room below the title bar and the toolbar: the smallest factor,
        // the toolbar's room as wide as the screen; never below the minimum
        // window.
        {"visible area too small", {0, 0, 300, 60}, 1, 1920, 1080, 0, 400, {300, 95}},
        {"a tiny picture keeps the minimum", screen, 1, 40, 10, 0, 0, {kMinWidth, kMinHeight}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SizingInput input;
        input.visible = c.visible;
        input.devicePixelRatio = c.scale;
        input.titleBar = 28;
        input.pictureWidth = c.width;
        input.pictureHeight = c.height;
        input.statsRoom = c.statsRoom;
        input.toolbarMinWidth = c.toolbar;
        EXPECT_EQ(contentSize(input), c.content);
        EXPECT_GT(pictureFactor(input), 0);
        EXPECT_LE(pictureFactor(input), 1.0);
    }
}

// Where the window system placed the window and keeps its corner there (a
// Wayland compositor), the picture never grows the window past the size it
// was placed at, which fitted the screen; a smaller picture still shrinks it.
TEST(ViewerGeometryTest, AWindowTheWindowSystemPlacedNeverOutgrowsItsPlace)
{
    struct Case
    {
        const char* name;
        int width;
        int height;
        std::optional<Size> placed;
        Size content;
    };
    const Case cases[] = {
        // 2560 x 1440 on 1920 x 1080 with the Wayland frame allowance:
        // f = min(1766.4/2560, (993.6-60-41)/1440) = 0.62 unplaced; placed at
        // 1166 x 700, f = min(1166/2560, 659/1440) = 0.455.
        {"unplaced, the screen's share", 2560, 1440, std::nullopt, {1587, 934}},
        {"a large picture fits the placed size", 2560, 1440, Size{1166, 700}, {1166, 697}},
        {"a small picture shrinks the window", 640, 360, Size{1166, 700}, {1160, 401}},
        {"the toolbar's room is cut to the placed width", 640, 360, Size{1000, 700}, {1000, 401}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SizingInput input;
        input.visible = Rect{0, 0, 1920, 1080};
        input.titleBar = 60;
        input.sideBorders = 8;
        input.pictureWidth = c.width;
        input.pictureHeight = c.height;
        input.statsRoom = 460;
        input.toolbarMinWidth = 700;
        input.placed = c.placed;
        EXPECT_EQ(contentSize(input), c.content);
    }
}

// A window is never wider than its screen: where the toolbar's room is wider,
// the window fills the screen, borders and all.
TEST(ViewerGeometryTest, AWindowIsNeverWiderThanItsScreen)
{
    SizingInput input;
    input.visible = Rect{0, 0, 1024, 740};
    input.titleBar = 28;
    input.sideBorders = 2;
    input.pictureWidth = 640;
    input.pictureHeight = 360;
    input.statsRoom = 460;
    input.toolbarMinWidth = 1138;
    EXPECT_EQ(contentSize(input), (Size{1022, 401}));
}

TEST(ViewerGeometryTest, AWindowIsCentredOnTheVisibleArea)
{
    EXPECT_EQ(centred({0, 0, 1920, 1080}, 1160, 429), (Point{380, 326}));
    EXPECT_EQ(centred({100, 30, 1000, 700}, 500, 300), (Point{350, 230}));
}

TEST(ViewerGeometryTest, TheWindowIsSizedOnceThePictureAndTheScreenAgree)
{
    const kit::ScreenInfo screen{0, 640, 360, "Test", {}};
    struct Case
    {
        const char* name;
        int width;
        int height;
        bool pending;
        std::optional<kit::ScreenInfo> screen;
        bool ready;
    };
    const Case cases[] = {
        {"agreeing", 640, 360, false, screen, true},
        {"no screen yet", 640, 360, false, std::nullopt, true},
        {"no width", 0, 360, false, screen, false},
        {"no height", 640, 0, false, std::nullopt, false},
        {"display switch pending", 640, 360, true, screen, false},
        {"picture and screen disagree", 800, 600, false, screen, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readyToSize(c.width, c.height, c.pending, c.screen), c.ready);
    }
}

TEST(ViewerGeometryTest, TheToolbarFollowsThePointerToTheTopEdge)
{
    struct Case
    {
        double distance;
        bool shown;
        bool menuOpen;
        std::optional<bool> result;
    };
    const Case cases[] = {
        {0, false, false, true}, {1, false, false, true},    {1.5, false, false, {}},
        {81, true, false, {}},   {81.5, true, false, false}, {300, true, true, {}},
        {300, false, false, {}}, {-5, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        EXPECT_EQ(revealToolbar(c.distance, c.shown, c.menuOpen), c.result);
    }
}

}  // namespace
}  // namespace app::viewerGeometry
