#pragma once

#include <memory>
#include <string_view>

#include "app/core/AppEnvironment.hpp"
#include "app/core/AppWindows.hpp"
#include "app/core/LaunchSwitches.hpp"
#include "app/core/TestModes.hpp"

namespace kit {
class MainExecutor;
}

namespace app {

class AppPlatform;
class AppServices;

// The application's delegate: it runs the launch sequence, quits when the
// main window closes, and shuts the process down in order. Its steps, and
// the pieces that do them:
//   started        installs the viewer hook and starts the demo host (the
//                  services, AppServices), then arms the test modes
//                  (TestModes, a part it builds: --smoke and --screenshot);
//   about to quit  stops the background work, closes the viewer windows with
//                  kQuitReason, waits for transfers (at most kTransferWait)
//                  and settings saves (kSaveWait), all through the services,
//                  then prints the test modes' last line ("smoke ok").
//
// One per process, made with create() and used on the main thread only. The
// platform and the services must outlive it.
class AppDelegate
{
public:
    static constexpr double kTransferWait = 10.0;
    static constexpr double kSaveWait = 5.0;
    // Why the viewer windows still open at shut-down are closed.
    static constexpr std::string_view kQuitReason = "Tollivane quitting";

    static std::shared_ptr<AppDelegate> create(LaunchSwitches switches,
                                               std::shared_ptr<kit::MainExecutor> executor,
                                               AppPlatform& platform, AppServices& services);
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The launch sequence, once the windows are up: installs the viewer hook,
    // starts the demo host with --demo, then arms the screenshot or, when
    // there is none, the smoke test. The appearance switches are applied
    // before the windows are made.
    void started();
    // Told of a window that is closing, by its role: the main window's
    // closing starts the quit.
    void windowClosing(window::Role role);
    // The shut-down, after the event loop has ended: stops the background
    // work, closes each viewer with kQuitReason, waits for transfers (at most
    // kTransferWait) and settings saves (kSaveWait), then prints "smoke ok"
    // when the smoke test's closing of the main window quit.
    void aboutToQuit();

    const TestModes& testModes() const { return m_testModes; }
    bool mainWindowQuitConfirmed() const { return m_testModes.mainWindowQuitConfirmed(); }

private:
    explicit AppDelegate(AppEnvironment app) : m_app(std::move(app)), m_testModes(m_app) {}

    const AppEnvironment m_app;
    // Acts on m_app: declared after it.
    TestModes m_testModes;
};

}  // namespace app
