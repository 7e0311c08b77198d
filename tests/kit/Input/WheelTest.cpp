/*
 * Checks how a WheelAccumulator turns scroll deltas into wheel steps that fit in 16 bits, keeping
 * the leftover fraction of precise deltas between calls. It also checks how the take helper splits
 * an accumulated value. Each case runs its events on a fresh accumulator and compares the steps of
 * every call and the fractions left over.
 */
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Input/WheelAccumulator.hpp"

namespace kit {

// Lets Google Test print a step's direction and delta when two vectors of steps differ.
void PrintTo(const WheelStep& step, std::ostream* os)
{
    *os << (step.horizontal ? "horizontal " : "vertical ") << step.delta;
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct ScrollEvent
{
    double dx;
    double dy;
    bool precise;
    bool inverted;
    std::vector<WheelStep> steps;
};

struct WheelCase
{
    const char* name;
    std::vector<ScrollEvent> events;
    double accX;  // what is kept afterwards
    double accY;
};

TEST(WheelAccumulator, Scrolling)
{
    // In these expectations a notch is 120 and a precise unit is 3. So 0.2 × 3 = 0.6 gives no
    // step, and another 0.6 makes 1.2, giving one step and leaving 0.2. Horizontal deltas change
    // sign.
    const std::vector<WheelCase> cases = {
        {"one notch", {{0, 1.0, false, false, {{120, false}}}}, 0, 0},
        {"one notch, inverted", {{0, 1.0, false, true, {{-120, false}}}}, 0, 0},
        {"trackpad fractions add up",
         {{0, 0.2, true, false, {}}, {0, 0.2, true, false, {{1, false}}}},
         0,
         0.2},
        {"horizontal is reversed", {{1.0, 0, true, false, {{-3, true}}}}, 0, 0},
        {"vertical before horizontal",
         {{-2.0, 1.0, false, false, {{120, false}, {240, true}}}},
         0,
         0},
        {"negative fractions truncate towards zero",
         {{0, -0.5, true, false, {{-1, false}}}, {0, -0.1, true, false, {}}},
         0,
         -0.8},
        {"huge deltas clamp and drop the fraction",
         {{-300.0, 300.0, false, false, {{32767, false}, {32767, true}}},
          {-1e308, -1e308, false, false, {{-32768, false}, {32767, true}}}},
         0,
         0},
        {"not-a-number and infinite deltas are ignored",
         {{kNaN, kNaN, false, false, {}},
          {kInf, -kInf, true, false, {}},
          {0, 0.5, true, false, {{1, false}}}},
         0,
         0.5},
    };
    for (const WheelCase& c : cases) {
        SCOPED_TRACE(c.name);
        WheelAccumulator wheel;
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "event " << i);
            const ScrollEvent& e = c.events[i];
            EXPECT_EQ(wheel.add(e.dx, e.dy, e.precise, e.inverted), e.steps);
        }
        EXPECT_NEAR(wheel.accX(), c.accX, 1e-9);
        EXPECT_NEAR(wheel.accY(), c.accY, 1e-9);
    }
}

TEST(WheelAccumulator, TakeKeepsTheFraction)
{
    double a = 2.75;
    // 2.75 yields 2 and leaves 0.75. Below one, nothing is taken and the value stays; a clamped or
    // NaN value is reset to 0.
    EXPECT_EQ(WheelAccumulator::take(a), std::optional<std::int16_t>(2));
    EXPECT_DOUBLE_EQ(a, 0.75);
    EXPECT_EQ(WheelAccumulator::take(a), std::nullopt);
    EXPECT_DOUBLE_EQ(a, 0.75);
    a = -40000.5;
    EXPECT_EQ(WheelAccumulator::take(a), std::optional<std::int16_t>(-32768));
    EXPECT_EQ(a, 0);
    a = kNaN;
    EXPECT_EQ(WheelAccumulator::take(a), std::nullopt);
    EXPECT_EQ(a, 0);
}

}  // namespace
}  // namespace kit
