/*
 * Checks which keyboard usages KeyRepeat lets repeat, and how it schedules repeats. press records
 * a key, its outputs and the next due time. fire returns the outputs once that time has come and
 * moves the time on. release of the same key, or stop, clears everything.
 */
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Util/MonotonicClock.hpp"
#include "kit/Viewer/Touch/KeyRepeat.hpp"

namespace kit {
namespace {

using Out = std::vector<KeyOutput>;

const WireKey kLeft{0x25, 0x4B, true};
const Out kLeftStroke{kLeft.message(false), kLeft.message(true)};
const KeyRepeat::Key kUsageA = KeyRepeat::Hardware{4};
const KeyRepeat::Key kUsageB = KeyRepeat::Hardware{5};
const KeyRepeat::Key kBarLeft = KeyRepeat::Bar{kLeft};

// 224 to 231 are the modifier usages. Their neighbours 223 and 232 must still repeat, which checks
// both ends of the range.
TEST(KeyRepeat, ModifiersAndLockKeysDoNotRepeat)
{
    for (int usage = 224; usage <= 231; ++usage) {
        EXPECT_FALSE(KeyRepeat::repeats(usage)) << usage;
    }
    EXPECT_FALSE(KeyRepeat::repeats(57));  // Caps Lock
    EXPECT_FALSE(KeyRepeat::repeats(71));  // Scroll Lock
    EXPECT_FALSE(KeyRepeat::repeats(83));  // Num Lock
    EXPECT_TRUE(KeyRepeat::repeats(4));    // a
    EXPECT_TRUE(KeyRepeat::repeats(72));   // Pause
    EXPECT_TRUE(KeyRepeat::repeats(42));   // Backspace
    EXPECT_TRUE(KeyRepeat::repeats(223));
    EXPECT_TRUE(KeyRepeat::repeats(232));
}

TEST(KeyRepeat, RepeatsAfterTheDelayAtTheIntervalWithoutCatchingUp)
{
    ManualClock clock(10.0);
    KeyRepeat repeat;
    EXPECT_EQ(repeat.fire(clock.now()), Out{});

    repeat.press(kBarLeft, kLeftStroke, clock.now());
    EXPECT_EQ(repeat.due(), 10.5);
    clock.advance(0.4);
    EXPECT_EQ(repeat.fire(clock.now()), Out{});
    EXPECT_EQ(repeat.due(), 10.5);

    clock.advance(0.1);
    EXPECT_EQ(repeat.fire(clock.now()), kLeftStroke);
    EXPECT_EQ(repeat.due(), 10.5 + KeyRepeat::kInterval);
    EXPECT_EQ(repeat.fire(clock.now()), Out{});

    // A little late keeps the cadence.
    clock.advance(0.05);
    EXPECT_EQ(repeat.fire(clock.now()), kLeftStroke);
    EXPECT_DOUBLE_EQ(*repeat.due(), 10.5 + 2 * KeyRepeat::kInterval);

    // Very late sends once and starts over from now.
    clock.advance(9.45);
    const double late = clock.now();
    EXPECT_EQ(repeat.fire(late), kLeftStroke);
    EXPECT_EQ(repeat.due(), late + KeyRepeat::kInterval);
    EXPECT_EQ(repeat.fire(late), Out{});

    // A time that is not a number neither fires nor moves the schedule.
    EXPECT_EQ(repeat.fire(std::numeric_limits<double>::quiet_NaN()), Out{});
    EXPECT_EQ(repeat.due(), late + KeyRepeat::kInterval);
}

// The last argument of press is the delay, 0.25 here, so the first repeat is due at 1.25.
// Releasing any other key, hardware or bar, leaves the repeat running.
TEST(KeyRepeat, OnlyReleasingTheRepeatingKeyStopsIt)
{
    KeyRepeat repeat;
    repeat.press(kUsageA, kLeftStroke, 1.0, 0.25);
    EXPECT_EQ(repeat.due(), 1.25);

    repeat.release(kUsageB);
    repeat.release(KeyRepeat::Bar{WireKey{0x41, 0x1E, false}});
    EXPECT_EQ(repeat.key(), kUsageA);
    EXPECT_EQ(repeat.fire(2.0), kLeftStroke);

    // A new press replaces the repeating key.
    const Out other{WireKey{0x42, 0x30, false}.message(false)};
    repeat.press(kUsageB, other, 3.0);
    repeat.release(kUsageA);
    EXPECT_EQ(repeat.fire(3.5), other);

    repeat.release(kUsageB);
    EXPECT_EQ(repeat.key(), std::nullopt);
    EXPECT_EQ(repeat.outputs(), Out{});
    EXPECT_EQ(repeat.due(), std::nullopt);
    EXPECT_EQ(repeat.fire(100.0), Out{});

    // stop ends a repeat without any release.
    repeat.press(kBarLeft, kLeftStroke, 0);
    repeat.stop();
    EXPECT_EQ(repeat.fire(100.0), Out{});
}

}  // namespace
}  // namespace kit
