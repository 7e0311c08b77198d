#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/Viewer/ShortcutTap.hpp"

namespace app {
namespace {

using Facts = ShortcutTap::WindowFacts;
using Step = ShortcutTap::Step;

// Two viewer windows, A and B, both with Send shortcuts on and input going
// out; the events arrive in the order the desktop may send them.
TEST(ShortcutTapTest, TargetTableWithTwoWindows)
{
    const int a = 0;
    const int b = 0;
    const ShortcutTap::Target windowA = &a;
    const ShortcutTap::Target windowB = &b;
    const Facts activeFacts{true, true, false, true, false, false};
    const Facts inactiveFacts{true, false, false, true, false, false};

    struct Event
    {
        ShortcutTap::Target window;
        Facts facts;
        Step step;
        ShortcutTap::Target target;
    };
    Facts viewOnly = activeFacts;
    viewOnly.sendsInput = false;
    Facts dialog = activeFacts;
    dialog.dialogShown = true;
    Facts minimized = inactiveFacts;
    minimized.minimized = true;
    Facts finished = activeFacts;
    finished.finished = true;
    Facts shortcutsOff = activeFacts;
    shortcutsOff.sendShortcuts = false;
    const std::vector<Event> events = {
        {windowA, activeFacts, Step::took, windowA},
        // B is activated before A hears that it lost the focus.
        {windowB, activeFacts, Step::took, windowB},
        {windowA, inactiveFacts, Step::released, windowB},
        {windowB, viewOnly, Step::released, nullptr},
        {windowB, activeFacts, Step::took, windowB},
        {windowB, dialog, Step::released, nullptr},
        {windowB, activeFacts, Step::took, windowB},
        {windowB, minimized, Step::released, nullptr},
        {windowA, activeFacts, Step::took, windowA},
        {windowA, shortcutsOff, Step::released, nullptr},
        {windowA, activeFacts, Step::took, windowA},
        {windowA, finished, Step::released, nullptr},
    };
    ShortcutTap tap(true);
    ASSERT_TRUE(tap.start());
    int row = 0;
    for (const Event& event : events) {
        SCOPED_TRACE("event " + std::to_string(row++));
        EXPECT_EQ(tap.updateTarget(event.window, event.facts), event.step);
        EXPECT_EQ(tap.target(), event.target);
        EXPECT_EQ(tap.enabled(), event.target != nullptr);
    }
}

TEST(ShortcutTapTest, WhereCapturingCannotWorkItNeverStartsAndTurnsWindowsOff)
{
    const int a = 0;
    ShortcutTap unavailable(false);
    EXPECT_FALSE(unavailable.start());
    EXPECT_FALSE(unavailable.running());
    EXPECT_EQ(unavailable.updateTarget(&a, Facts{true, true, false, true, false, false}),
              Step::turnOff);
    EXPECT_EQ(unavailable.target(), nullptr);

    // Taken away while a window held it.
    ShortcutTap tap(true);
    ASSERT_TRUE(tap.start());
    ASSERT_TRUE(tap.start());
    EXPECT_EQ(tap.updateTarget(&a, Facts{true, true, false, true, false, false}), Step::took);
    tap.setAvailable(false);
    EXPECT_FALSE(tap.enabled());
    EXPECT_EQ(tap.updateTarget(&a, Facts{true, true, false, true, false, false}), Step::turnOff);
    EXPECT_EQ(tap.target(), nullptr);
    // A window with Send shortcuts off has nothing to turn off.
    EXPECT_EQ(tap.updateTarget(&a, Facts{false, true, false, true, false, false}), Step::released);
}

TEST(ShortcutTapTest, StopForgetsTheTargetAndAFreshStartWaitsForOne)
{
    const int a = 0;
    ShortcutTap tap(true);
    EXPECT_FALSE(tap.enabled());
    tap.updateTarget(&a, Facts{true, true, false, true, false, false});
    EXPECT_FALSE(tap.enabled());  // not started
    ASSERT_TRUE(tap.start());
    EXPECT_TRUE(tap.enabled());
    tap.stop();
    EXPECT_EQ(tap.target(), nullptr);
    ASSERT_TRUE(tap.start());
    EXPECT_FALSE(tap.enabled());
}

}  // namespace
}  // namespace app
