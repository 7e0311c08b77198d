#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Util/Observable.hpp"

#include "app/core/Viewer/Window/FullScreenFlow.hpp"

#include "tests/support/Util/ManualExecutor.hpp"

namespace app {
namespace {

using Mode = FullScreenFlow::Mode;

// A window whose full screen changes only when the test says the window
// manager did it; it records what the flow asks of it.
class FakeWindow final : public FullScreenFlow::Window
{
public:
    void requestFullScreen(bool on) override { events.push_back(on ? "enter" : "leave"); }
    bool isFullScreen() const override { return fullScreen; }
    void closeAtSessionEnd() override { events.push_back("close"); }
    void prepareDisconnected(const std::string& reason) override
    {
        events.push_back("log " + reason);
    }
    void showDisconnected(const std::string& reason) override
    {
        events.push_back("show " + reason + (fullScreen ? " in full screen" : ""));
    }

    bool fullScreen = false;
    std::vector<std::string> events;
};

class FullScreenFlowTest : public ::testing::Test
{
protected:
    std::shared_ptr<kit::test::ManualExecutor> executor =
        std::make_shared<kit::test::ManualExecutor>();
    kit::Observable<bool> fullScreen{false};
    kit::Observable<bool> toolbarShown{true};
    kit::Observable<bool> hintShown{false};
    kit::Observable<bool> menuOpen{false};
    std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
    FullScreenFlow flow{window, {fullScreen, toolbarShown, hintShown, menuOpen}, executor};
};

// What the user, the window manager and the session do, in a script.
enum class Step
{
    toggle,
    reportOn,   // the window manager put the window in full screen and says so
    reportOff,  // it took it out and says so
    timeOut,    // nothing is reported before the change's time-out
    lost,       // the session ended with the reason "R"
    lostAgain,  // and again, with "S"
    ended,      // the session ended with no message
};

// Every way a change and a disconnect meet: the message shows once, logged
// when decided, windowed unless the exit failed; a session that ends with no
// message closes the window once any change is over.
TEST_F(FullScreenFlowTest, ChangesAndDisconnectsScriptTable)
{
    struct Row
    {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> events;
        Mode mode;
        bool fullScreenFlag;
    };
    using enum Step;
    const std::vector<Row> rows = {
        {"entered when confirmed", {toggle, reportOn}, {"enter"}, Mode::fullScreen, true},
        {"a report of the other state waits for the time-out",
         {toggle, reportOff, timeOut},
         {"enter"},
         Mode::windowed,
         false},
        {"left when confirmed",
         {toggle, reportOn, toggle, reportOff},
         {"enter", "leave"},
         Mode::windowed,
         false},
        {"a toggle during a change is ignored",
         {toggle, toggle, reportOn},
         {"enter"},
         Mode::fullScreen,
         true},
        {"windowed: the message at once",
         {lost, lostAgain},
         {"log R", "show R"},
         Mode::windowed,
         false},
        {"held while entering, then the exit first",
         {toggle, lost, reportOn, reportOff},
         {"enter", "log R", "leave", "show R"},
         Mode::windowed,
         false},
        {"held while entering a refused full screen",
         {toggle, lost, timeOut},
         {"enter", "log R", "show R"},
         Mode::windowed,
         false},
        {"in full screen, the exit never reported",
         {toggle, reportOn, lost, lostAgain, timeOut},
         {"enter", "log R", "leave", "show R in full screen"},
         Mode::fullScreen,
         true},
        {"held during an exit that ends",
         {toggle, reportOn, toggle, lost, reportOff},
         {"enter", "leave", "log R", "show R"},
         Mode::windowed,
         false},
        {"held during a failed exit: shown unlogged, as it always was",
         {toggle, reportOn, toggle, lost, timeOut},
         {"enter", "leave", "show R in full screen"},
         Mode::fullScreen,
         true},
        {"no message: closed after the change",
         {toggle, ended, reportOn},
         {"enter", "close"},
         Mode::fullScreen,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto fake = std::make_shared<FakeWindow>();
        kit::Observable<bool> full{false};
        FullScreenFlow subject(fake, {full, toolbarShown, hintShown, menuOpen}, executor);
        for (const Step step : row.steps) {
            switch (step) {
                case toggle:
                    subject.toggle();
                    break;
                case reportOn:
                case reportOff:
                    fake->fullScreen = step == reportOn;
                    subject.reported(fake->fullScreen);
                    break;
                case timeOut:
                    executor->advance(FullScreenFlow::kTimeout);
                    break;
                case lost:
                    subject.disconnected("R");
                    break;
                case lostAgain:
                    subject.disconnected("S");
                    break;
                case ended:
                    subject.disconnected("");
                    break;
            }
        }
        EXPECT_EQ(fake->events, row.events);
        EXPECT_EQ(subject.mode(), row.mode);
        EXPECT_EQ(full.get(), row.fullScreenFlag);
        subject.stop();
        executor->advance(10);
    }
}

// Once stopped, no change starts and the time-out of one under way never
// acts; a late report still ends it.
TEST_F(FullScreenFlowTest, StoppedItStartsNothingAndItsTimeOutNeverActs)
{
    flow.toggle();
    flow.stop();
    executor->advance(FullScreenFlow::kTimeout + FullScreenFlow::kHintSeconds);
    EXPECT_EQ(flow.mode(), Mode::entering);
    window->fullScreen = true;
    flow.reported(true);
    EXPECT_EQ(flow.mode(), Mode::fullScreen);
    flow.toggle();
    EXPECT_EQ(window->events, std::vector<std::string>{"enter"});
    EXPECT_EQ(flow.mode(), Mode::fullScreen);
}

// In full screen the toolbar shows while the keyboard's focus is at one of
// its controls, whatever the pointer does far below the top edge; when the
// focus leaves, it hides unless the pointer near the top or an open menu
// keeps it. Entered from one of its controls, full screen keeps it shown.
// Windowed, the focus changes nothing.
TEST_F(FullScreenFlowTest, TheToolbarShowsWhileOneOfItsControlsHasTheFocus)
{
    flow.toolbarFocus(true);
    flow.toolbarFocus(false);
    EXPECT_TRUE(toolbarShown.get()) << "windowed";
    flow.toolbarFocus(true);
    flow.toggle();
    window->fullScreen = true;
    flow.reported(true);
    EXPECT_TRUE(toolbarShown.get()) << "entered from a control";
    flow.pointerMoved(300);
    EXPECT_TRUE(toolbarShown.get()) << "the pointer far below";
    flow.toolbarFocus(false);
    EXPECT_FALSE(toolbarShown.get()) << "the focus left, the pointer far below";

    flow.toolbarFocus(true);
    EXPECT_TRUE(toolbarShown.get()) << "Tab to a control";
    flow.pointerMoved(40);
    flow.toolbarFocus(false);
    EXPECT_TRUE(toolbarShown.get()) << "the pointer within the toolbar's reach";
    flow.pointerMoved(300);
    EXPECT_FALSE(toolbarShown.get());

    flow.toolbarFocus(true);
    menuOpen.set(true);
    flow.toolbarFocus(false);
    EXPECT_TRUE(toolbarShown.get()) << "a menu open";
}

}  // namespace
}  // namespace app
