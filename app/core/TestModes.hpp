#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Util/Bytes.hpp"
#include "kit/Util/MainExecutor.hpp"

#include "app/core/AppEnvironment.hpp"
#include "app/core/AppPlatform.hpp"

namespace app {

// The program's two test modes, which scripts use, a part of the
// application delegate armed at launch:
//   --smoke             closes the main window 2 s after launch and expects
//                       the application to quit within 3 s;
//   --screenshot <path> writes a PNG of the About, a viewer or the main
//                       window and exits (it wins over --smoke).
// Each reports with one line on standard output; its failures and
// "screenshot ok" end the process at once with code 1 or 0, after waiting (at
// most kSaveWait) for queued settings saves so that no save is cut short, and
// after removing the demo host's folder, which no destructor removes then.
// The smoke test's success is printed by the delegate's shut-down, through
// quitLine().
//
// Used on the main thread only. Its one timer runs on the main executor and
// is cancelled when the test modes go. It acts on the delegate's
// environment, which must outlive it.
class TestModes
{
public:
    static constexpr double kSmokeDelay = 2.0;
    static constexpr double kSmokeQuitWait = 3.0;
    static constexpr int kScreenshotRetries = 5;
    static constexpr double kScreenshotRetryDelay = 0.25;
    static constexpr double kSaveWait = 5.0;

    // The console lines.
    static constexpr std::string_view kSmokeOk = "smoke ok";
    static constexpr std::string_view kSmokeNoMainWindow =
        "smoke failed: the main window is not open";
    static constexpr std::string_view kSmokeDidNotQuit =
        "smoke failed: closing the main window did not quit";
    static constexpr std::string_view kScreenshotOk = "screenshot ok ";  // then the path
    static constexpr std::string_view kScreenshotFailed = "screenshot failed";

    explicit TestModes(const AppEnvironment& app) : m_app(app) {}
    ~TestModes();
    TestModes(const TestModes&) = delete;
    TestModes& operator=(const TestModes&) = delete;

    // Arms the screenshot or, when there is none, the smoke test, as the
    // switches ask; nothing without either.
    void arm();
    // The main window is closing: the quit that follows is the smoke test's.
    void mainWindowClosing() { m_mainWindowQuitConfirmed = true; }
    // What the shut-down prints last: "smoke ok" when the smoke test's
    // closing of the main window quit, else nothing.
    std::optional<std::string_view> quitLine() const;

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
    // Runs `step` after `seconds`; it takes the place of a step still
    // waiting (one waits at a time).
    void after(double seconds, std::function<void(TestModes&)> step);
    // Waits for settings saves, removes the demo's folder, prints `line` and
    // ends the process with `code`.
    void finish(int code, std::string_view line);

    const AppEnvironment& m_app;
    kit::TimerHandle m_timer;
    bool m_smokeMode = false;
    bool m_mainWindowQuitConfirmed = false;
};

}  // namespace app
