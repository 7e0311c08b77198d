#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/AppPlatform.hpp"
#include "app/core/LaunchSwitches.hpp"

namespace kit {
class MainExecutor;
}

namespace app {

class AppServices;

// The application's delegate: it runs the launch sequence, quits when the
// main window closes, shuts the process down in order, and runs the two test
// modes that scripts use:
//   --smoke             closes the main window 2 s after launch and expects
//                       the application to quit within 3 s;
//   --screenshot <path> writes a PNG of the About, a viewer or the main
//                       window and exits (it wins over --smoke).
// Each test mode reports with one line on standard output; its failures and
// "screenshot ok" end the process at once with code 1 or 0, after waiting (at
// most kSaveWait) for queued settings saves so that no save is cut short.
//
// One per process, made with create() and used on the main thread only. Its
// timers run on the main executor and hold the delegate weakly. The platform
// and the services must outlive it.
class AppDelegate : public std::enable_shared_from_this<AppDelegate>
{
public:
    static constexpr double kSmokeDelay = 2.0;
    static constexpr double kSmokeQuitWait = 3.0;
    static constexpr int kScreenshotRetries = 5;
    static constexpr double kScreenshotRetryDelay = 0.25;
    static constexpr double kTransferWait = 10.0;
    static constexpr double kSaveWait = 5.0;
    // Why the viewer windows still open at shut-down are closed.
    static constexpr std::string_view kQuitReason = "Tollivane quitting";

    // The console lines of the test modes.
    static constexpr std::string_view kSmokeOk = "smoke ok";
    static constexpr std::string_view kSmokeNoMainWindow =
        "smoke failed: the main window is not open";
    static constexpr std::string_view kSmokeDidNotQuit =
        "smoke failed: closing the main window did not quit";
    static constexpr std::string_view kScreenshotOk = "screenshot ok ";  // then the path
    static constexpr std::string_view kScreenshotFailed = "screenshot failed";

    static std::shared_ptr<AppDelegate> create(LaunchSwitches switches,
                                               std::shared_ptr<kit::MainExecutor> executor,
                                               AppPlatform& platform, AppServices& services);
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // The launch sequence, once the windows are up: installs the viewer hook,
    // starts the demo host with --demo, then arms the screenshot or, when
    // there is none, the smoke test. The appearance switches are applied
    // before the windows are made.
    void didFinishLaunching();
    // Told for every window about to close. The main window's closing (its
    // identifier begins with "main") starts the quit.
    void windowWillClose(std::string_view identifier);
    // The shut-down, after the event loop has ended: stops discovery, closes
    // each viewer with kQuitReason, waits for transfers (at most
    // kTransferWait) and settings saves (kSaveWait), then prints "smoke ok"
    // when the smoke test's closing of the main window quit.
    void willTerminate();

    // The test modes; didFinishLaunching() arms them.
    void runSmokeTest();
    void screenshot(std::string path, double delay);
    void attemptScreenshot(const std::string& path, int retriesLeft);

    bool smokeMode() const { return m_smokeMode; }
    bool mainWindowQuitConfirmed() const { return m_mainWindowQuitConfirmed; }

    // The window a screenshot pictures among `windows` (visible ones with a
    // title only): with `about`, the About window; else the first viewer
    // window; else the main window; else none.
    static std::optional<AppPlatform::WindowId> screenshotWindow(
        const std::vector<AppPlatform::Window>& windows, bool about);

    // Writes `data` to `path`, replacing a file there; no folder is made and
    // the write is plain, not atomic. Whether it worked.
    static bool writeFile(const std::string& path, kit::ByteView data);

private:
    AppDelegate(LaunchSwitches switches, std::shared_ptr<kit::MainExecutor> executor,
                AppPlatform& platform, AppServices& services);

    // Waits for settings saves, prints `line` and ends the process with
    // `code`.
    void finish(int code, std::string_view line);

    const LaunchSwitches m_switches;
    const std::shared_ptr<kit::MainExecutor> m_executor;
    AppPlatform& m_platform;
    AppServices& m_services;
    bool m_smokeMode = false;
    bool m_mainWindowQuitConfirmed = false;
};

}  // namespace app
