/*
 * Tests TollivaneApp with real Qt windows. The fixture builds the app from launch switches, a
 * ManualExecutor whose clock only moves when a test calls advance, a RecordingPlatform that
 * records terminations, printed lines and exit codes instead of acting on them, and
 * FakeAppServices that append to a shared log. Each test launches through start() and then checks
 * the windows, the menus, the smoke and screenshot modes and signal handling by what the platform
 * and the log recorded. Because timed steps fire only on advance, their order is set by the test
 * and not by wall time.
 */
#include <signal.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Main/AboutWindow.hpp"
#include "app/Main/MainWindow.hpp"
#include "app/TollivaneApp.hpp"
#include "app/core/AppDelegate.hpp"

#include "tests/app/support/FakeAppServices.hpp"
#include "tests/app/widgets/RecordingPlatform.hpp"
#include "tests/app/widgets/WaitBudgetMs.hpp"
#include "tests/support/Util/ManualExecutor.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace app {
namespace {

using Strings = std::vector<std::string>;

// Swallows close requests, as a main window that fails to quit would.
class RefuseClose final : public QObject
{
protected:
    // Returning true after ignore() keeps the close event from the window, so close() leaves it
    // open; any other event goes to the default filter.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

class TollivaneAppTest : public ::testing::Test
{
protected:
    // The program name is prepended as a real command line has it. The old app is reset first so
    // that its windows are gone before a new app is built. Waiting for exposure lets geometry
    // checks see the shown window.
    TollivaneApp& start(Strings arguments)
    {
        arguments.insert(arguments.begin(), "tollivane");
        app.reset();
        app =
            std::make_unique<TollivaneApp>(LaunchSwitches(arguments), executor, platform, services);
        app->launch();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&app->mainWindow()));
        return *app;
    }

    // Matches each menu item's text exactly, so the callers pass titles such as "Settings…"
    // without a mnemonic; returns nullptr when no item matches, which the callers assert against.
    QAction* action(const QString& text)
    {
        for (QAction* menu : app->mainWindow().menuBar()->actions()) {
            for (QAction* item : menu->menu()->actions()) {
                if (item->text() == text) {
                    return item;
                }
            }
        }
        return nullptr;
    }

    // Members are destroyed in reverse order, so the app goes before the executor, platform and
    // services it was given; log is declared before services, so it exists when services is built
    // on it.
    std::shared_ptr<kit::test::ManualExecutor> executor =
        std::make_shared<kit::test::ManualExecutor>();
    test::RecordingPlatform platform;
    Strings log;
    test::FakeAppServices services{log};
    std::unique_ptr<TollivaneApp> app;
};

TEST_F(TollivaneAppTest, MainWindowOpensCentredAtItsSizeAndKeepsItsMinimum)
{
    MainWindow& main = start({}).mainWindow();
    EXPECT_EQ(main.windowTitle(), "Tollivane");
    EXPECT_EQ(main.objectName(), "main");
    // The sizes are the content's: the menu bar comes on top.
    const int bar = main.menuBar()->sizeHint().height();
    EXPECT_GT(bar, 0);
    EXPECT_EQ(main.size(), QSize(680, 580 + bar));
    const QRect screen = main.screen()->availableGeometry();
    // Centred by its size without the frame, which is not known before the
    // window shows.
    EXPECT_LE((main.geometry().center() - screen.center()).manhattanLength(), 4);
    // Its least size is one a narrow tile can give it.
    main.resize(100, 100);
    // A resize to 100 x 100 is held at the 144 x 144 content minimum, with the menu bar on top.
    EXPECT_EQ(main.size(), QSize(144, 144 + bar));
    // Launching alone adds only the services' "hook" entry.
    EXPECT_EQ(log, (Strings{"hook"}));
}

TEST_F(TollivaneAppTest, MenusHoldTheCommandsWithTheirShortcuts)
{
    start({});
    const QStringList menus = [&] {
        QStringList titles;
        for (QAction* menu : app->mainWindow().menuBar()->actions()) {
            titles << menu->text();
        }
        return titles;
    }();
    EXPECT_EQ(menus, (QStringList{"&File", "&Help"}));
    struct Item
    {
        QString title;
        QKeySequence shortcut;
    };
    for (const auto& [title, shortcut] : {
             Item{QStringLiteral("Connect to Address\u2026"), QKeySequence("Ctrl+Shift+K")},
             Item{QStringLiteral("Settings\u2026"), QKeySequence("Ctrl+,")},
             Item{QStringLiteral("Quit Tollivane"), QKeySequence("Ctrl+Q")},
             Item{QStringLiteral("About Tollivane"), QKeySequence()},
         }) {
        SCOPED_TRACE(title.toStdString());
        QAction* item = action(title);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->shortcut(), shortcut);
        EXPECT_TRUE(item->isEnabled());
    }

    action("About Tollivane")->trigger();
    AboutWindow* about = app->aboutWindow();
    ASSERT_NE(about, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
    EXPECT_EQ(about->windowTitle(), "About Tollivane");
    // A second trigger returns the same window instead of opening another.
    action("About Tollivane")->trigger();
    EXPECT_EQ(app->aboutWindow(), about) << "one About window";

    // Closing the About window leaves the application running.
    about->close();
    // Settings leaves the platform untouched, while Quit terminates it exactly once without the
    // delegate recording the main window's quit as confirmed.
    action(QStringLiteral("Settings\u2026"))->trigger();
    EXPECT_EQ(platform.terminations, 0);
    action("Quit Tollivane")->trigger();
    EXPECT_EQ(platform.terminations, 1);
    EXPECT_FALSE(app->delegate().mainWindowQuitConfirmed());
}

TEST_F(TollivaneAppTest, AboutSwitchOpensTheAboutWindowAtLaunch)
{
    start({"--about"});
    ASSERT_NE(app->aboutWindow(), nullptr);
    EXPECT_TRUE(app->aboutWindow()->isVisible());
    const QSize size = app->aboutWindow()->size();
    app->aboutWindow()->resize(size + QSize(100, 100));
    // The resize has no effect, because the window's size is fixed.
    EXPECT_EQ(app->aboutWindow()->size(), size) << "sized by its content only";
}

TEST_F(TollivaneAppTest, SmokeClosesTheMainWindowAndReportsAfterTheShutDown)
{
    start({"--smoke"});
    // Two seconds on the manual clock fire the smoke step that closes the main window; the "smoke
    // ok" report is held back until shutDown.
    executor->advance(2.0);
    EXPECT_FALSE(app->mainWindow().isVisible());
    EXPECT_EQ(platform.terminations, 1);
    EXPECT_TRUE(platform.lines.empty());
    app->shutDown();
    EXPECT_EQ(platform.lines, (Strings{"smoke ok"}));
    EXPECT_TRUE(platform.exits.empty());
    // The shut-down runs after "hook" in this order: stop the background work, then wait for
    // transfers with 10, then for saves with 5.
    EXPECT_EQ(log, (Strings{"hook", "stop background work", "wait transfers 10", "wait saves 5"}));
}

// A desktop session logging out sends SIGTERM, Ctrl+C in a terminal SIGINT:
// either quits as the Quit command does, and the shut-down that follows ends
// the open viewers in order.
TEST_F(TollivaneAppTest, TerminationSignalsQuitAsTheQuitCommandDoes)
{
    services.addViewer("Demo");
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // Each signal gets a fresh platform and app, and the log is cleared after launch so that
        // only the shut-down entries are compared.
        platform = {};
        start({});
        log.clear();
        // The signal goes to this process; its handling reaches the platform through the event
        // loop, which qWaitFor spins until a termination is recorded.
        ASSERT_EQ(::raise(signal), 0);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return platform.terminations > 0; }, test::kWaitBudgetMs));
        EXPECT_EQ(platform.terminations, 1);
        app->shutDown();
        EXPECT_EQ(log, (Strings{"stop background work", "Demo closed by Tollivane quitting",
                                "Demo torn down", "wait transfers 10", "wait saves 5"}));
        EXPECT_TRUE(platform.exits.empty());
    }
}

TEST_F(TollivaneAppTest, SmokeCatchesAMainWindowThatDoesNotQuit)
{
    start({"--smoke"});
    RefuseClose refuse;
    app->mainWindow().installEventFilter(&refuse);
    executor->advance(2.0);
    EXPECT_TRUE(app->mainWindow().isVisible());
    EXPECT_EQ(platform.terminations, 0);
    // At 5 s in all, with the main window still open, the smoke check prints its failure and exits
    // with code 1.
    executor->advance(3.0);
    EXPECT_EQ(platform.lines, (Strings{"smoke failed: closing the main window did not quit"}));
    EXPECT_EQ(platform.exits, (std::vector<int>{1}));
}

TEST_F(TollivaneAppTest, ScreenshotPicturesTheChosenWindow)
{
    const kit::test::TempDir dir;
    struct Case
    {
        Strings arguments;
        bool about;
    };
    for (const auto& [arguments, about] : {Case{{}, false}, Case{{"--about"}, true}}) {
        SCOPED_TRACE(about ? "about" : "main");
        const QString path =
            QString::fromStdString((dir / (about ? "about.png" : "main.png")).string());
        Strings switches = arguments;
        // The screenshot switch and its path follow any other switches, such as --about.
        switches.insert(switches.end(), {"--screenshot", path.toStdString()});
        platform = {};
        start(switches);
        executor->advance(2.0);
        EXPECT_EQ(platform.lines, (Strings{"screenshot ok " + path.toStdString()}));
        EXPECT_EQ(platform.exits, (std::vector<int>{0}));
        const QImage picture(path);
        QWidget& window = about ? static_cast<QWidget&>(*app->aboutWindow()) : app->mainWindow();
        // The file holds device pixels, so its size is the window's size times devicePixelRatio;
        // the grab is converted to the file's format so that the comparison is of pixels alone.
        EXPECT_EQ(picture.size(), window.size() * window.devicePixelRatio());
        EXPECT_EQ(picture, window.grab().toImage().convertToFormat(picture.format()));
    }
}

}  // namespace
}  // namespace app
