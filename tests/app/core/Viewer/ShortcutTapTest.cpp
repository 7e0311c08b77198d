#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/Viewer/ShortcutTap.hpp"

namespace app {
namespace {

using Facts = ShortcutTap::WindowFacts;
using Step = ShortcutTap::Step;

// A viewer window that records what the tap told it.
class FakeWindow final : public ShortcutTap::Window
{
public:
    void setShortcutCapture(bool on) override { capturing = on; }
    bool wantsShortcuts() const override { return wants; }

    bool capturing = false;
    bool wants = true;
};

const Facts kActive{true, true, false, true, false, false};

// Two viewer windows, A and B, both with Send shortcuts on and input going
// out; the events arrive in the order the desktop may send them. The tap
// tells each window whether it captures, the one before included.
TEST(ShortcutTapTest, TargetTableWithTwoWindows)
{
    FakeWindow a;
    FakeWindow b;
    const Facts inactiveFacts{true, false, false, true, false, false};

    struct Event
    {
        FakeWindow* window;
        Facts facts;
        Step step;
        ShortcutTap::Target target;
    };
    Facts viewOnly = kActive;
    viewOnly.sendsInput = false;
    Facts dialog = kActive;
    dialog.dialogShown = true;
    Facts minimized = inactiveFacts;
    minimized.minimized = true;
    Facts finished = kActive;
    finished.finished = true;
    Facts shortcutsOff = kActive;
    shortcutsOff.sendShortcuts = false;
    const std::vector<Event> events = {
        {&a, kActive, Step::took, &a},
        // B is activated before A hears that it lost the focus.
        {&b, kActive, Step::took, &b},
        {&a, inactiveFacts, Step::released, &b},
        {&b, viewOnly, Step::released, nullptr},
        {&b, kActive, Step::took, &b},
        {&b, dialog, Step::released, nullptr},
        {&b, kActive, Step::took, &b},
        {&b, minimized, Step::released, nullptr},
        {&a, kActive, Step::took, &a},
        {&a, shortcutsOff, Step::released, nullptr},
        {&a, kActive, Step::took, &a},
        {&a, finished, Step::released, nullptr},
    };
    ShortcutTap tap(true);
    tap.join(a);
    tap.join(b);
    ASSERT_TRUE(tap.start());
    int row = 0;
    for (const Event& event : events) {
        SCOPED_TRACE("event " + std::to_string(row++));
        EXPECT_EQ(tap.updateTarget(*event.window, event.facts), event.step);
        EXPECT_EQ(tap.target(), event.target);
        EXPECT_EQ(tap.enabled(), event.target != nullptr);
        EXPECT_EQ(a.capturing, event.target == &a);
        EXPECT_EQ(b.capturing, event.target == &b);
    }
}

TEST(ShortcutTapTest, WhereCapturingCannotWorkItNeverStartsAndTurnsWindowsOff)
{
    FakeWindow a;
    ShortcutTap unavailable(false);
    EXPECT_FALSE(unavailable.start());
    EXPECT_FALSE(unavailable.running());
    EXPECT_EQ(unavailable.updateTarget(a, kActive), Step::turnOff);
    EXPECT_EQ(unavailable.target(), nullptr);
    EXPECT_FALSE(a.capturing);

    // Taken away while a window held it: the window gives the keys back.
    ShortcutTap tap(true);
    ASSERT_TRUE(tap.start());
    ASSERT_TRUE(tap.start());
    EXPECT_EQ(tap.updateTarget(a, kActive), Step::took);
    EXPECT_TRUE(a.capturing);
    tap.setAvailable(false);
    EXPECT_FALSE(tap.enabled());
    EXPECT_EQ(tap.updateTarget(a, kActive), Step::turnOff);
    EXPECT_EQ(tap.target(), nullptr);
    EXPECT_FALSE(a.capturing);
    // A window with Send shortcuts off has nothing to turn off.
    Facts off = kActive;
    off.sendShortcuts = false;
    EXPECT_EQ(tap.updateTarget(a, off), Step::released);
}

// A window takes the target before the tap runs, but captures only once
// it runs; stopping forgets the target.
TEST(ShortcutTapTest, StopForgetsTheTargetAndAFreshStartWaitsForOne)
{
    FakeWindow a;
    ShortcutTap tap(true);
    EXPECT_FALSE(tap.enabled());
    tap.updateTarget(a, kActive);
    EXPECT_FALSE(tap.enabled());  // not started
    EXPECT_FALSE(a.capturing);
    ASSERT_TRUE(tap.start());
    EXPECT_TRUE(tap.enabled());
    tap.stop();
    EXPECT_EQ(tap.target(), nullptr);
    ASSERT_TRUE(tap.start());
    EXPECT_FALSE(tap.enabled());
}

// The tap runs while a window that joined wants it: a window leaving, or
// the last one no longer wanting it, stops it; the target that leaves is
// forgotten.
TEST(ShortcutTapTest, ItStopsOnceNoWindowThatJoinedWantsIt)
{
    FakeWindow a;
    FakeWindow b;
    ShortcutTap tap(true);
    tap.join(a);
    tap.join(b);
    ASSERT_TRUE(tap.start());
    tap.updateTarget(b, kActive);
    tap.leave(b);
    EXPECT_EQ(tap.target(), nullptr);
    EXPECT_TRUE(tap.running()) << "A still wants it";
    tap.stopUnlessWanted();
    EXPECT_TRUE(tap.running());
    a.wants = false;
    tap.stopUnlessWanted();
    EXPECT_FALSE(tap.running());

    ASSERT_TRUE(tap.start());
    a.wants = true;
    tap.leave(a);
    EXPECT_FALSE(tap.running()) << "no window left";
}

}  // namespace
}  // namespace app
