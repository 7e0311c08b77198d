/*
 * Tests the touch helpers that turn view gestures into remote pointer input. PointerAction builds
 * move, button and wheel sequences, and TapSnap pulls quick repeated taps onto the remote point of
 * the first tap. TouchScroll turns finger travel into wheel steps, and TrackpadPointer keeps a
 * pointer position on a remote screen of a given size. Each test drives its class on its own, and
 * kNaN checks that a non-finite input does not turn into a non-finite result.
 */
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Viewer/Touch/PointerAction.hpp"
#include "kit/Viewer/Touch/TapSnap.hpp"
#include "kit/Viewer/Touch/TouchScroll.hpp"
#include "kit/Viewer/Touch/TrackpadPointer.hpp"

namespace kit {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PointerAction, ClickMovesThenPressesAndReleases)
{
    // A click is a move, then a press and a release at the same point; kRight is sent as button 1
    // and kLeft as button 0.
    EXPECT_EQ(PointerAction::click(PointerAction::kRight, {100, 65535}),
              (std::vector<PointerAction>{
                  {MouseMove{100, 65535}},
                  {MouseButton{1, true, 100, 65535}},
                  {MouseButton{1, false, 100, 65535}},
              }));
    EXPECT_EQ(PointerAction::click(PointerAction::kLeft, {0, 7}).at(1),
              (PointerAction{MouseButton{0, true, 0, 7}}));
}

TEST(PointerAction, OneWheelMessagePerStepInOrder)
{
    // Each WheelStep's amount and flag are copied, in order, into a MouseWheel at the given point;
    // an empty list gives no actions.
    const std::vector<WheelStep> steps = {{120, false}, {-60, true}};
    EXPECT_EQ(PointerAction::wheel(steps, {5, 6}),
              (std::vector<PointerAction>{{MouseWheel{120, false, 5, 6}},
                                          {MouseWheel{-60, true, 5, 6}}}));
    EXPECT_EQ(PointerAction::wheel({}, {5, 6}), std::vector<PointerAction>{});
}

// One tap in a series: where it touched the view, when, the remote point it would hit on its own,
// and the remote point TapSnap is expected to return.
struct Tap
{
    ViewPoint point;
    double time;
    WirePoint remote;
    WirePoint lands;
};

TEST(TapSnap, QuickTapsNearTheFirstLandOnItsRemotePoint)
{
    // The rows bound the snap rules. A tap snaps to the first tap's remote point when it comes at
    // most 0.5 s after the previous tap and lies at most 20 view units from the first tap: (12,
    // 16) is exactly 20 from the origin. Otherwise it starts a new series, as the tap at 130 does.
    const struct
    {
        const char* name;
        std::vector<Tap> taps;
    } series[] = {
        {"a second tap soon and near",
         {{{100, 100}, 1.0, {10, 10}, {10, 10}}, {{106, 108}, 1.3, {12, 14}, {10, 10}}}},
        {"a tap too late starts a new series",
         {{{100, 100}, 1.0, {10, 10}, {10, 10}},
          {{100, 100}, 1.6, {11, 11}, {11, 11}},
          {{101, 100}, 1.7, {12, 12}, {11, 11}}}},
        {"the limits themselves still count",
         {{{0, 0}, 2.0, {1, 1}, {1, 1}}, {{12, 16}, 2.5, {2, 2}, {1, 1}}}},
        {"the time counts from the latest tap",
         {{{50, 50}, 0.0, {1, 1}, {1, 1}},
          {{50, 50}, 0.45, {2, 2}, {1, 1}},
          {{50, 50}, 0.9, {3, 3}, {1, 1}},
          {{50, 50}, 1.35, {4, 4}, {1, 1}}}},
        {"the distance counts from the first tap",
         {{{100, 100}, 0.0, {1, 1}, {1, 1}},
          {{115, 100}, 0.2, {2, 2}, {1, 1}},
          {{130, 100}, 0.4, {3, 3}, {3, 3}},
          {{145, 100}, 0.6, {4, 4}, {3, 3}}}},
    };
    for (const auto& s : series) {
        SCOPED_TRACE(s.name);
        TapSnap snap;
        for (const Tap& tap : s.taps) {
            // last() must report the time of the tap just placed, whether or not it snapped.
            EXPECT_EQ(snap.place(tap.point, tap.time, tap.remote), tap.lands) << tap.time;
            EXPECT_EQ(snap.last(), tap.time);
        }
    }
}

TEST(TouchScroll, SixWheelUnitsPerPointFollowingTheFingers)
{
    TouchScroll scroll;
    // 10 points times 6 gives a 60-unit step. A further 0.1 gives 0.6, below one unit, so it is
    // held in accY until the next 0.1 brings it to 1.2, which sends 1 and leaves 0.2.
    EXPECT_EQ(scroll.add(0, 10), (std::vector<WheelStep>{{60, false}}));
    EXPECT_EQ(scroll.add(0, 0.1), std::vector<WheelStep>{});
    EXPECT_DOUBLE_EQ(scroll.wheel().accY(), 0.6);
    EXPECT_EQ(scroll.add(0, 0.1), (std::vector<WheelStep>{{1, false}}));
    EXPECT_NEAR(scroll.wheel().accY(), 0.2, 1e-12);

    // The vertical 0.2 - 60 = -59.8 is sent as -59, keeping the fraction. The first argument feeds
    // the steps flagged true, with its sign reversed: 10 gives -60.
    EXPECT_EQ(scroll.add(10, -10), (std::vector<WheelStep>{{-59, false}, {-60, true}}));
    // A NaN axis sends nothing, while -1 on the other axis gives 6.
    EXPECT_EQ(scroll.add(-1, kNaN), (std::vector<WheelStep>{{6, true}}));
    // A long swipe stops at the largest step.
    EXPECT_EQ(scroll.add(0, 1e9), (std::vector<WheelStep>{{32767, false}}));
}

TEST(TrackpadPointer, StartsInTheMiddleAndStaysOnTheScreen)
{
    TrackpadPointer pointer(1920, 1080);
    EXPECT_EQ(pointer.x(), 960);
    EXPECT_EQ(pointer.y(), 540);

    // Pixel 959 is the floor of 959.5. The wire point is the pixel's centre scaled to 65536 and
    // truncated: (959 + 0.5) / 1920 * 65536 = 32750.9, which becomes 32750, and row 0 maps to 30.
    pointer.set(959.5, 0);
    EXPECT_EQ(pointer.pixel(), (RemotePixel{959, 0}));
    EXPECT_EQ(pointer.wire(), (WirePoint{32750, 30}));

    // Positions clamp to the screen, with -5 going to pixel 0 and 5000 to row 1079, whose centre
    // maps to wire 65505.
    pointer.set(-5, 5000);
    EXPECT_EQ(pointer.pixel(), (RemotePixel{0, 1079}));
    EXPECT_EQ(pointer.wire(), (WirePoint{17, 65505}));
    // A NaN coordinate becomes 0, while an in-range fractional value is kept exactly as set.
    pointer.set(kNaN, 7.25);
    EXPECT_EQ(pointer.x(), 0);
    EXPECT_EQ(pointer.y(), 7.25);

    // Sizes below 1 become 1, so the only pixel is 0,0 and its centre maps to wire 32768.
    const TrackpadPointer tiny(0, -3);
    EXPECT_EQ(tiny.width(), 1);
    EXPECT_EQ(tiny.height(), 1);
    EXPECT_EQ(tiny.pixel(), (RemotePixel{0, 0}));
    EXPECT_EQ(tiny.wire(), (WirePoint{32768, 32768}));
}

TEST(TrackpadPointer, GainRisesWithSpeed)
{
    // Gain is 1 up to a speed of 240, rises linearly to 3 at 1680 (600 gives 1.5 and 960 gives
    // 2.0), and stays at 3 above that; NaN counts as slow and infinity as fast.
    const std::vector<std::pair<double, double>> cases = {
        {0, 1.0},    {240, 1.0},  {600, 1.5},  {960, 2.0},
        {1680, 3.0}, {5000, 3.0}, {kNaN, 1.0}, {std::numeric_limits<double>::infinity(), 3.0},
    };
    for (const auto& [speed, gain] : cases) {
        EXPECT_DOUBLE_EQ(TrackpadPointer::gain(speed), gain) << speed;
    }
}

TEST(TrackpadPointer, MoveScalesByGainAndViewScale)
{
    struct MoveCase
    {
        const char* name;
        double dx, dy, seconds, pointsPerPixel;
        double x, y;
    };
    // Movement is multiplied by the gain for its speed in view units per second and divided by
    // pointsPerPixel. 10 units over 1 s at 0.5 is 20 pixels. With no duration, 10 units count as
    // one 1/60 s frame, so speed 600 gives gain 1.5 and 30 pixels. The diagonal 3,4 is 5 units in
    // 1/60 s, speed 300, gain 13/12. A view scale of zero or below leaves the pointer where it is.
    const std::vector<MoveCase> cases = {
        {"slow: no acceleration", 10, -4, 1.0, 0.5, 980, 532},
        {"no duration: measured over one frame", 10, 0, 0, 0.5, 990, 540},
        {"a negative duration counts as none", 10, 0, -1, 0.5, 990, 540},
        {"fast diagonal", 3, 4, 1.0 / 60, 1, 960 + 3 * (13.0 / 12), 540 + 4 * (13.0 / 12)},
        {"far off the screen", -1e6, 1e6, 1, 1, 0, 1079},
        {"no view scale", 10, 10, 1, 0, 960, 540},
        {"a negative view scale", 10, 10, 1, -1, 960, 540},
        {"NaN movement", kNaN, 10, 1, 1, 960, 550},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        TrackpadPointer pointer(1920, 1080);
        pointer.move(c.dx, c.dy, c.seconds, c.pointsPerPixel);
        EXPECT_DOUBLE_EQ(pointer.x(), c.x);
        EXPECT_DOUBLE_EQ(pointer.y(), c.y);
    }
}

TEST(TrackpadPointer, ResizeKeepsTheRelativePlace)
{
    TrackpadPointer pointer(1920, 1080);
    // Resize scales the position by the size ratio, taking 480 to 240 and 1079 to 539.5, then
    // clamps to the last row, 539.
    pointer.set(480, 1079);
    pointer.resize(960, 540);
    EXPECT_EQ(pointer.x(), 240);
    EXPECT_EQ(pointer.y(), 539);  // 539.5 would be off the screen
    EXPECT_EQ(pointer.width(), 960);

    // Resizing to the current size must leave the pointer equal in every field, with no drift from
    // rescaling.
    const TrackpadPointer before = pointer;
    pointer.resize(960, 540);
    EXPECT_EQ(pointer, before);

    // Zero sizes become 1 by 1, so the pointer lands on 0,0.
    pointer.resize(0, 0);
    EXPECT_EQ(pointer.x(), 0);
    EXPECT_EQ(pointer.y(), 0);
    EXPECT_EQ(pointer.width(), 1);
}

}  // namespace
}  // namespace kit
