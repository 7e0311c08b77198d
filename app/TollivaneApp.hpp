#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/core/AppCommands.hpp"
#include "app/core/LaunchSwitches.hpp"
#include "app/core/Settings/SettingsDraft.hpp"

namespace kit {
class MainExecutor;
class Offload;
class Pasteboard;
}  // namespace kit

namespace app {

class AboutWindow;
class AppDelegate;
class AppServices;
class MainModel;
class MainPresenter;
class MainView;
class MainWindow;
class QtAppPlatform;
class TerminationSignals;

// The application over one QApplication: the look, the main window and the
// About window, the menu commands and the delegate. main() makes one for the
// program; widget tests make one at a time with a manual executor and a
// platform that records what would end the process.
//
// The constructor applies the look (--dark, --light, else the desktop's) and
// makes the main window; launch() shows it (and the About window with
// --about) and runs the delegate's launch sequence; exec() runs the event
// loop until the application terminates, then the shut-down. Closing the main
// window, closing the last window, the Quit command, SIGTERM and SIGINT
// terminate it; the event loop then ends without closing any window, so the
// shut-down closes the viewers in its own order. Main thread only; the
// platform and services must outlive it.
class TollivaneApp
{
public:
    // The main window's model and the clipboard its list copies to; without
    // a model the main window shows only the product's heading.
    // `viewersChanged` hands a saved change of the viewer settings to every
    // open viewer window.
    struct Main
    {
        std::shared_ptr<MainModel> model;
        std::shared_ptr<kit::Pasteboard> pasteboard;
        std::function<void(SettingsChange)> viewersChanged;
        // Where the About window's update checks run; a pool of the app's
        // own when none is given.
        std::shared_ptr<kit::Offload> updateChecks;
    };

    TollivaneApp(LaunchSwitches switches, std::shared_ptr<kit::MainExecutor> executor,
                 QtAppPlatform& platform, AppServices& services, Main main = {});
    ~TollivaneApp();
    TollivaneApp(const TollivaneApp&) = delete;
    TollivaneApp& operator=(const TollivaneApp&) = delete;

    void launch();
    // Runs the event loop (unless the application terminated already), then
    // shutDown(). Returns the loop's exit code.
    int exec();
    // The delegate's shut-down.
    void shutDown();

    // Opens the window, or brings it forward when it is open.
    void showMain();
    void showAbout();

    MainWindow& mainWindow() { return *m_main; }
    // Null without a model.
    MainView* mainView() { return m_view; }
    MainPresenter* presenter() { return m_presenter; }
    // Null until the About window was first opened.
    AboutWindow* aboutWindow() { return m_about.get(); }
    AppDelegate& delegate() { return *m_delegate; }
    const AppCommands& commands() const { return m_commands; }

    // The program: runs the application with the process's command line and
    // returns its exit code.
    static int main(int argc, char** argv);

private:
    const LaunchSwitches m_switches;
    const std::shared_ptr<kit::MainExecutor> m_executor;
    QtAppPlatform& m_platform;
    std::shared_ptr<AppDelegate> m_delegate;
    AppCommands m_commands;
    const Main m_parts;
    std::unique_ptr<MainWindow> m_main;
    MainView* m_view = nullptr;
    MainPresenter* m_presenter = nullptr;
    std::unique_ptr<AboutWindow> m_about;
    // The viewer that was the active window when a menu command that opens
    // a main window's dialog was last given; null when none was.
    QPointer<QWidget> m_commandViewer;
    // The connections to application-wide signals end with it.
    QObject m_connections;
    // SIGTERM and SIGINT quit as the Quit command does.
    std::unique_ptr<TerminationSignals> m_signals;
};

}  // namespace app
