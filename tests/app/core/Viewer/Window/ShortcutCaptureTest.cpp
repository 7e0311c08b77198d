#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/Viewer/Window/ShortcutCapture.hpp"

namespace app {
namespace {

using Facts = ShortcutCapture::WindowFacts;
using Step = ShortcutCapture::Step;

// A viewer window that records what the capture told it.
class FakeWindow final : public ShortcutCapture::Window
{
public:
    void setShortcutCapture(bool on) override { capturing = on; }
    bool wantsShortcuts() const override { return wants; }
    void captureAnswered(bool active) override { answers.push_back(active); }

    bool capturing = false;
    bool wants = true;
    std::vector<bool> answers;
};

const Facts kActive{true, true, false, true, false, false};

// Two viewer windows, A and B, both with Send shortcuts on and input going
// out; the events arrive in the order the desktop may send them. The capture
// tells each window whether it captures, the one before included.
TEST(ShortcutCaptureTest, TargetTableWithTwoWindows)
{
    FakeWindow a;
    FakeWindow b;
    const Facts inactiveFacts{true, false, false, true, false, false};

    struct Event
    {
        FakeWindow* window;
        Facts facts;
        Step step;
        ShortcutCapture::Target target;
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
    ShortcutCapture capture(true);
    capture.join(a);
    capture.join(b);
    ASSERT_TRUE(capture.start());
    int row = 0;
    for (const Event& event : events) {
        SCOPED_TRACE("event " + std::to_string(row++));
        EXPECT_EQ(capture.updateTarget(*event.window, event.facts), event.step);
        EXPECT_EQ(capture.target(), event.target);
        EXPECT_EQ(capture.enabled(), event.target != nullptr);
        EXPECT_EQ(a.capturing, event.target == &a);
        EXPECT_EQ(b.capturing, event.target == &b);
    }
}

TEST(ShortcutCaptureTest, WhereCapturingCannotWorkItNeverStartsAndTurnsWindowsOff)
{
    FakeWindow a;
    ShortcutCapture unavailable(false);
    EXPECT_FALSE(unavailable.start());
    EXPECT_FALSE(unavailable.running());
    EXPECT_EQ(unavailable.updateTarget(a, kActive), Step::turnOff);
    EXPECT_EQ(unavailable.target(), nullptr);
    EXPECT_FALSE(a.capturing);

    // Taken away while a window held it: the window gives the keys back.
    ShortcutCapture capture(true);
    ASSERT_TRUE(capture.start());
    ASSERT_TRUE(capture.start());
    EXPECT_EQ(capture.updateTarget(a, kActive), Step::took);
    EXPECT_TRUE(a.capturing);
    capture.setAvailable(false);
    EXPECT_FALSE(capture.enabled());
    EXPECT_EQ(capture.updateTarget(a, kActive), Step::turnOff);
    EXPECT_EQ(capture.target(), nullptr);
    EXPECT_FALSE(a.capturing);
    // A window with Send shortcuts off has nothing to turn off.
    Facts off = kActive;
    off.sendShortcuts = false;
    EXPECT_EQ(capture.updateTarget(a, off), Step::released);
}

// A window takes the target before the capture runs, but captures only once
// it runs; stopping forgets the target.
TEST(ShortcutCaptureTest, StopForgetsTheTargetAndAFreshStartWaitsForOne)
{
    FakeWindow a;
    ShortcutCapture capture(true);
    EXPECT_FALSE(capture.enabled());
    capture.updateTarget(a, kActive);
    EXPECT_FALSE(capture.enabled());  // not started
    EXPECT_FALSE(a.capturing);
    ASSERT_TRUE(capture.start());
    EXPECT_TRUE(capture.enabled());
    capture.stop();
    EXPECT_EQ(capture.target(), nullptr);
    ASSERT_TRUE(capture.start());
    EXPECT_FALSE(capture.enabled());
}

// The capture runs while a window that joined wants it: a window leaving, or
// the last one no longer wanting it, stops it; the target that leaves is
// forgotten.
TEST(ShortcutCaptureTest, ItStopsOnceNoWindowThatJoinedWantsIt)
{
    FakeWindow a;
    FakeWindow b;
    ShortcutCapture capture(true);
    capture.join(a);
    capture.join(b);
    ASSERT_TRUE(capture.start());
    capture.updateTarget(b, kActive);
    capture.leave(b);
    EXPECT_EQ(capture.target(), nullptr);
    EXPECT_TRUE(capture.running()) << "A still wants it";
    capture.stopUnlessWanted();
    EXPECT_TRUE(capture.running());
    a.wants = false;
    capture.stopUnlessWanted();
    EXPECT_FALSE(capture.running());

    ASSERT_TRUE(capture.start());
    a.wants = true;
    capture.leave(a);
    EXPECT_FALSE(capture.running()) << "no window left";
}

// The desktop's answers concern the capture of the target: they reach the
// window that captures now, and none without a target.
TEST(ShortcutCaptureTest, TheDesktopsAnswerReachesTheTargetOnly)
{
    FakeWindow a;
    FakeWindow b;
    ShortcutCapture capture(true);
    capture.setAnsweredByDesktop(true);
    capture.join(a);
    capture.join(b);
    ASSERT_TRUE(capture.start());
    capture.answered(true);
    capture.updateTarget(a, kActive);
    capture.answered(true);
    capture.updateTarget(b, kActive);
    capture.answered(false);
    EXPECT_EQ(a.answers, std::vector<bool>{true});
    EXPECT_EQ(b.answers, std::vector<bool>{false});
}

}  // namespace
}  // namespace app
