/*
 * Drives AppDelegate through a fake window system and fake services that write into one shared
 * log, with a ManualExecutor as the clock. Each test launches with command-line switches, advances
 * time and compares the whole log, so it checks both the order and the time of every action. The
 * cases cover which test mode a launch arms, the smoke test that closes the main window at 2 s and
 * gives up at 5 s, the screenshot that picks a window and retries, the order of the shut-down, and
 * scheduled work after the delegate is released.
 */
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/AppDelegate.hpp"
#include "app/core/AppWindows.hpp"

#include "tests/app/support/FakeAppServices.hpp"
#include "tests/support/Util/ManualExecutor.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace app {
namespace {

using test::FakeAppServices;
using Window = AppPlatform::Window;
using Strings = std::vector<std::string>;

// A window system of a few windows that writes what the delegate does into
// the shared log, stamped with the manual clock's time: "2.00 close main",
// "2.00 png main", "terminate", "print smoke ok", "exit 1".
class FakePlatform final : public AppPlatform
{
public:
    // Holds references only, so the executor and the log must outlive the platform.
    FakePlatform(kit::test::ManualExecutor& executor, Strings& log)
        : m_executor(executor), m_log(log)
    {}

    // The open windows in order; tests replace the list between clock advances to make windows
    // appear or change.
    std::vector<Window> list;
    // What closing a window does; the healthy application quits on the main
    // window's closing (the delegate hears of it).
    std::function<void(WindowId)> onClose;
    // The picture of each window; none at all when false.
    bool pictures = true;

    // Returns a copy, so a later change to list does not alter a list already handed out.
    std::vector<Window> windows() override { return list; }
    void performClose(WindowId window) override
    {
        m_log.push_back(stamp() + " close " + nameOf(window));
        if (onClose) {
            onClose(window);
        }
    }
    // The picture is the bytes of the window's title, so a test can read the written file back and
    // see which window was pictured.
    std::optional<kit::Bytes> png(WindowId window) override
    {
        m_log.push_back(stamp() + " png " + nameOf(window));
        if (!pictures) {
            return std::nullopt;
        }
        const std::string name = nameOf(window);
        return kit::Bytes(name.begin(), name.end());
    }
    void terminate() override { m_log.emplace_back("terminate"); }
    void printLine(std::string_view line) override
    {
        m_log.push_back("print " + std::string(line));
    }
    void exit(int code) override { m_log.push_back("exit " + std::to_string(code)); }

private:
    // Prints the manual clock with two decimals, so an action at 2 s is logged as "2.00".
    std::string stamp() const
    {
        std::ostringstream text;
        text.precision(2);
        text << std::fixed << m_executor.clock().now();
        return text.str();
    }
    std::string nameOf(WindowId id) const
    {
        for (const auto& w : list) {
            if (w.id == id) {
                return w.title;
            }
        }
        // Ids not in list are logged as "?".
        return "?";
    }

    kit::test::ManualExecutor& m_executor;
    Strings& m_log;
};

// Id, title, and whether the window is visible.
const Window kMain{1, "Tollivane", true};
const Window kAbout{2, "About Tollivane", true};
const Window kViewer{3, "Office PC \u2014 Tollivane", true};

class AppDelegateTest : public ::testing::Test
{
protected:
    // Prepends the program name as the first argument, as a real command line has it, and keeps
    // the delegate in the fixture so that platform callbacks can reach it.
    std::shared_ptr<AppDelegate> launch(Strings arguments)
    {
        arguments.insert(arguments.begin(), "tollivane");
        delegate = AppDelegate::create(LaunchSwitches(arguments), executor, platform, services);
        delegate->started();
        return delegate;
    }

    // The healthy application: closing the main window tells the delegate.
    void quitOnMainClose()
    {
        // Only the main window's id reports a closing; other windows close without telling the
        // delegate.
        platform.onClose = [this](AppPlatform::WindowId id) {
            if (id == kMain.id) {
                delegate->windowClosing(window::Role::main);
            }
        };
    }

    // The delegate takes the executor as a shared_ptr, while the platform keeps only a reference
    // to it.
    std::shared_ptr<kit::test::ManualExecutor> executor =
        std::make_shared<kit::test::ManualExecutor>();
    Strings log;
    FakePlatform platform{*executor, log};
    FakeAppServices services{log};
    std::shared_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, LaunchInstallsTheHookAndArmsOneTestMode)
{
    const kit::test::TempDir dir;
    const std::string shot = (dir / "shot.png").string();
    const std::string didNotQuit = "print " + std::string(TestModes::kSmokeDidNotQuit);
    struct Case
    {
        Strings arguments;
        bool smoke;
        Strings log;  // over 10 s, with only a main window that does not quit
    };
    // Only one mode is armed. A --screenshot with a path wins over --smoke, while a --screenshot
    // without a path leaves smoke armed. --demo moves the picture from 2.00 to 6.00, and "hook" is
    // always the first line.
    const Case cases[] = {
        {{}, false, {"hook"}},
        {{"--demo-lost", "--dark"}, false, {"hook"}},
        {{"--smoke"},
         true,
         {"hook", "2.00 close Tollivane", "wait saves 5", "remove demo folder", didNotQuit,
          "exit 1"}},
        {{"--screenshot", shot, "--smoke"},
         false,
         {"hook", "2.00 png Tollivane", "wait saves 5", "remove demo folder",
          "print screenshot ok " + shot, "exit 0"}},
        {{"--demo", "--screenshot", shot},
         false,
         {"hook", "demo", "6.00 png Tollivane", "wait saves 5", "remove demo folder",
          "print screenshot ok " + shot, "exit 0"}},
        {{"--smoke", "--screenshot"},
         true,
         {"hook", "2.00 close Tollivane", "wait saves 5", "remove demo folder", didNotQuit,
          "exit 1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        log.clear();
        // A fresh executor restarts the clock at 0. The fixture's platform refers to the old
        // executor, so each case builds its own platform.
        executor = std::make_shared<kit::test::ManualExecutor>();
        FakePlatform fresh{*executor, log};
        fresh.list = {kMain};
        Strings arguments = c.arguments;
        arguments.insert(arguments.begin(), "tollivane");
        auto launched = AppDelegate::create(LaunchSwitches(arguments), executor, fresh, services);
        launched->started();
        EXPECT_EQ(launched->testModes().smokeMode(), c.smoke);
        // Ten seconds pass both the 2 s action and the 5 s smoke deadline.
        executor->advance(10);
        EXPECT_EQ(log, c.log);
    }
}

TEST_F(AppDelegateTest, SmokeReportsOkOnlyWhenClosingTheMainWindowQuit)
{
    // The about window comes first in the list, yet only the main window is closed.
    platform.list = {kAbout, kMain};
    quitOnMainClose();
    launch({"--smoke"});
    // Advancing 1.99 and then 0.01 pins the close to exactly 2 s.
    executor->advance(1.99);
    EXPECT_EQ(log, (Strings{"hook"}));
    executor->advance(0.01);
    EXPECT_EQ(log, (Strings{"hook", "2.00 close Tollivane", "terminate"}));
    EXPECT_TRUE(delegate->mainWindowQuitConfirmed());

    // The event loop has ended; the shut-down runs and reports.
    log.clear();
    // "smoke ok" is printed last, after the shut-down's waits, because the main window's closing
    // was confirmed.
    delegate->aboutToQuit();
    EXPECT_EQ(log, (Strings{"stop background work", "wait transfers 10", "wait saves 5",
                            "print smoke ok"}));
}

TEST_F(AppDelegateTest, SmokeCatchesAMainWindowThatDoesNotQuit)
{
    platform.list = {kMain};
    launch({"--smoke"});
    // The deadline is 5 s: at 4.99 only the close is logged, and nothing more appears until the
    // clock reaches 5.00.
    executor->advance(4.99);
    EXPECT_EQ(log, (Strings{"hook", "2.00 close Tollivane"}));
    executor->advance(0.01);
    // There is no terminate here; the failed run exits with 1 after the saves wait and the removal
    // of the demo folder.
    EXPECT_EQ(log, (Strings{"hook", "2.00 close Tollivane", "wait saves 5", "remove demo folder",
                            "print smoke failed: closing the main window did not quit", "exit 1"}));
}

TEST_F(AppDelegateTest, SmokeNeedsAVisibleWindowTitledExactlyTollivane)
{
    // The about window, a viewer, an invisible window with the exact title and a lower-case title
    // all miss, so the failure is reported at 2 s without any close.
    platform.list = {kAbout, kViewer, {1, "Tollivane", false}, {4, "tollivane", true}};
    launch({"--smoke"});
    executor->advance(2);
    EXPECT_EQ(log, (Strings{"hook", "wait saves 5", "remove demo folder",
                            "print smoke failed: the main window is not open", "exit 1"}));
}

TEST_F(AppDelegateTest, QuittingAnotherWayPrintsNothing)
{
    platform.list = {kMain};
    launch({"--smoke"});
    // Quitting before the smoke timer fires prints nothing; the shut-down's last step is the saves
    // wait.
    delegate->aboutToQuit();
    EXPECT_FALSE(delegate->mainWindowQuitConfirmed());
    EXPECT_EQ(log.back(), "wait saves 5");
}

TEST_F(AppDelegateTest, OnlyTheMainWindowsClosingQuits)
{
    launch({});
    // Closing the about window or a viewer neither terminates nor confirms a quit.
    for (const auto role : {window::Role::about, window::Role::viewer}) {
        delegate->windowClosing(role);
    }
    EXPECT_EQ(log, (Strings{"hook"}));
    EXPECT_FALSE(delegate->mainWindowQuitConfirmed());
    delegate->windowClosing(window::Role::main);
    EXPECT_EQ(log, (Strings{"hook", "terminate"}));
    EXPECT_TRUE(delegate->mainWindowQuitConfirmed());
}

TEST_F(AppDelegateTest, ShutDownStopsClosesViewersThenWaitsInOrder)
{
    services.addViewer("first");
    services.addViewer("second");
    launch({});
    log.clear();
    // Background work stops first. Then each viewer is closed and torn down in the order it was
    // added, before transfers get 10 s and saves 5 s.
    delegate->aboutToQuit();
    EXPECT_EQ(log, (Strings{"stop background work", "first closed by Tollivane quitting",
                            "first torn down", "second closed by Tollivane quitting",
                            "second torn down", "wait transfers 10", "wait saves 5"}));

    // Waits that run out change nothing of what follows.
    services.waitsSucceed = false;
    log.clear();
    delegate->aboutToQuit();
    EXPECT_EQ(log.back(), "wait saves 5");
}

TEST_F(AppDelegateTest, ScreenshotPicksAboutThenViewerThenMain)
{
    struct Case
    {
        const char* name;
        std::vector<Window> windows;
        bool about;
        std::optional<AppPlatform::WindowId> chosen;
    };
    const Window hiddenViewer{5, "Hidden \u2014 Tollivane", false};
    const Window viewOnly{6, "Office PC \u2014 Tollivane (view only)", true};
    const Window second{7, "Second \u2014 Tollivane", true};
    // About wins only when it was asked for and is open. Otherwise the first visible viewer in
    // list order comes before the main window, and a window without a title is never chosen.
    const Case cases[] = {
        {"about asked and open", {kMain, kViewer, kAbout}, true, kAbout.id},
        {"about asked but closed", {kMain, kViewer}, true, kViewer.id},
        {"about open but not asked", {kMain, kAbout}, false, kMain.id},
        {"a viewer before the main window", {kMain, kViewer}, false, kViewer.id},
        {"the first viewer", {second, kViewer}, false, second.id},
        {"hidden and view-only viewers do not count",
         {hiddenViewer, viewOnly, kMain},
         false,
         kMain.id},
        {"an untitled window never", {{8, "", true}}, false, std::nullopt},
        {"nothing open", {}, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // screenshotWindow is static, so the choice is tested without launching.
        EXPECT_EQ(TestModes::screenshotWindow(c.windows, c.about), c.chosen);
    }
}

TEST_F(AppDelegateTest, ScreenshotWritesThePictureReplacingAFile)
{
    const kit::test::TempDir dir;
    const auto path = (dir / "shot.png").string();
    // A longer file already in place checks that the picture replaces it rather than overwriting
    // only its start.
    std::ofstream(path) << "an older and longer file";
    platform.list = {kMain, kAbout};
    launch({"--about", "--screenshot", path});
    executor->advance(2);
    EXPECT_EQ(log, (Strings{"hook", "2.00 png About Tollivane", "wait saves 5",
                            "remove demo folder", "print screenshot ok " + path, "exit 0"}));
    std::ifstream in(path);
    // The file holds exactly the about window's title, which is the fake's picture of it.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "About Tollivane");
}

TEST_F(AppDelegateTest, ScreenshotRetriesFiveTimesAQuarterSecondApart)
{
    const kit::test::TempDir dir;
    platform.list = {{8, "", true}};
    // The only window is untitled, so the attempts at 2.00, 2.25 and 2.50 find nothing to picture
    // and log no png call.
    launch({"--screenshot", (dir / "shot.png").string()});
    executor->advance(2);
    // A window shows up in time for the fourth attempt, but it cannot be
    // pictured either.
    executor->advance(0.5);
    platform.list = {kMain};
    platform.pictures = false;
    // The window that now appears cannot be pictured, so the attempts at 2.75, 3.00 and 3.25 fail
    // too. After the first attempt and five retries, the run reports failure.
    executor->advance(10);
    EXPECT_EQ(log,
              (Strings{"hook", "2.75 png Tollivane", "3.00 png Tollivane", "3.25 png Tollivane",
                       "wait saves 5", "remove demo folder", "print screenshot failed", "exit 1"}));
}

TEST_F(AppDelegateTest, ScreenshotSucceedsOnALaterAttempt)
{
    const kit::test::TempDir dir;
    const auto path = (dir / "shot.png").string();
    launch({"--screenshot", path});
    // The window appears at 2.3 s, after the 2.25 attempt, so the 2.50 attempt takes the picture.
    executor->advance(2.3);
    platform.list = {kMain};
    executor->advance(10);
    EXPECT_EQ(log, (Strings{"hook", "2.50 png Tollivane", "wait saves 5", "remove demo folder",
                            "print screenshot ok " + path, "exit 0"}));
}

TEST_F(AppDelegateTest, AFailedWriteIsNotRetried)
{
    const kit::test::TempDir dir;
    platform.list = {kMain};
    launch({"--screenshot", (dir / "missing" / "shot.png").string()});
    executor->advance(10);
    // The picture is taken once, at 2.00. The write into a missing folder fails, with no retry and
    // no folder created.
    EXPECT_EQ(log, (Strings{"hook", "2.00 png Tollivane", "wait saves 5", "remove demo folder",
                            "print screenshot failed", "exit 1"}));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST_F(AppDelegateTest, TimersDoNothingOnceTheDelegateIsGone)
{
    platform.list = {kMain};
    launch({"--smoke"});
    // Dropping the only reference before the timers fire: nothing past the hook is logged
    // afterwards.
    delegate.reset();
    executor->advance(10);
    EXPECT_EQ(log, (Strings{"hook"}));
}

}  // namespace
}  // namespace app
