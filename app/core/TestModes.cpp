/*
 * Runs the launch-time test modes as a chain of steps on one main-executor timer. arm() picks the
 * screenshot when a path was given, else the smoke test, and each step schedules the next through
 * after(). The smoke test closes the main window and arms a failure that fires only if the process
 * is still running 3 s later. The screenshot is retried until a window can be pictured. Every
 * ending goes through finish(), which waits for saves and removes the demo folder before printing
 * and exiting.
 */
#include "app/core/TestModes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "kit/Util/MainExecutor.hpp"
#include "kit/Util/UniqueFd.hpp"

#include "app/core/AppServices.hpp"
#include "app/core/AppWindows.hpp"

namespace app {

TestModes::~TestModes() { m_timer.cancel(); }

void TestModes::after(double seconds, std::function<void(TestModes&)> step)
{
    m_timer.cancel();
    // The timer is cancelled before this goes, so the step never outlives it.
    m_timer = m_app.executor->postAfter(seconds, [this, step = std::move(step)] { step(*this); });
}

void TestModes::arm()
{
    // The screenshot returns before the smoke check. With both switches the smoke test never
    // starts and m_smokeMode stays false, which keeps quitLine() silent.
    if (auto path = m_app.switches.screenshotPath()) {
        screenshot(std::move(*path), m_app.switches.screenshotDelay());
        return;
    }
    if (m_app.switches.has(launch::kSmoke)) {
        m_smokeMode = true;
        after(kSmokeDelay, [](TestModes& self) { self.runSmokeTest(); });
    }
}

std::optional<std::string_view> TestModes::quitLine() const
{
    // Both flags are needed. A quit with no smoke test prints nothing, and so does a smoke-mode
    // quit not preceded by mainWindowClosing().
    if (m_smokeMode && m_mainWindowQuitConfirmed) {
        return kSmokeOk;
    }
    return std::nullopt;
}

void TestModes::runSmokeTest()
{
    const auto windows = m_app.platform.windows();
    // The main window is found by its title and must be visible; a hidden one counts as missing.
    const auto main = std::ranges::find_if(windows, [](const AppPlatform::Window& w) {
        return w.visible && w.title == window::kMainTitle;
    });
    if (main == windows.end()) {
        finish(1, kSmokeNoMainWindow);
        return;
    }
    m_app.platform.performClose(main->id);
    // Success needs the process to end before this step fires; if closing did not quit, finish
    // reports it.
    after(kSmokeQuitWait, [](TestModes& self) { self.finish(1, kSmokeDidNotQuit); });
}

void TestModes::screenshot(std::string path, double delay)
{
    after(delay, [path = std::move(path)](TestModes& self) {
        self.attemptScreenshot(path, kScreenshotRetries);
    });
}

void TestModes::attemptScreenshot(const std::string& path, int retriesLeft)
{
    std::optional<kit::Bytes> picture;
    // Both "no window to picture" and a failed capture leave picture empty and lead to the retry
    // below.
    if (const auto chosen =
            screenshotWindow(m_app.platform.windows(), m_app.switches.has(launch::kAbout))) {
        picture = m_app.platform.png(*chosen);
    }
    if (picture) {
        // The picture was taken: a failed write is final, not retried.
        if (writeFile(path, *picture)) {
            finish(0, std::string(kScreenshotOk) + path);
        } else {
            finish(1, kScreenshotFailed);
        }
        return;
    }
    // Trace: the first attempt gets kScreenshotRetries (5), and each failure reschedules with one
    // less. That makes six attempts in all, 0.25 s apart, giving up when a failure finds 0.
    if (retriesLeft <= 0) {
        finish(1, kScreenshotFailed);
        return;
    }
    after(kScreenshotRetryDelay,
          [path, retriesLeft](TestModes& self) { self.attemptScreenshot(path, retriesLeft - 1); });
}

std::optional<AppPlatform::WindowId> TestModes::screenshotWindow(
    const std::vector<AppPlatform::Window>& windows, bool about)
{
    auto first = [&](auto matches) -> std::optional<AppPlatform::WindowId> {
        for (const auto& w : windows) {
            // Untitled windows are skipped even when their title would otherwise match.
            if (w.visible && !w.title.empty() && matches(w.title)) {
                return w.id;
            }
        }
        return std::nullopt;
    };
    // With no About window this falls through to the viewer and main rules rather than failing.
    if (about) {
        if (auto found = first([](const std::string& t) { return t == window::kAboutTitle; })) {
            return found;
        }
    }
    // The first window in list order whose title ends in kViewerTitleEnd wins.
    if (auto found =
            first([](const std::string& t) { return t.ends_with(window::kViewerTitleEnd); })) {
        return found;
    }
    return first([](const std::string& t) { return t == window::kMainTitle; });
}

bool TestModes::writeFile(const std::string& path, kit::ByteView data)
{
    kit::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) {
        return false;
    }
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd.get(), data.data() + written, data.size() - written);
        // A write interrupted by a signal is retried. A partial write advances written, and the
        // loop sends the rest.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Writing zero bytes also counts as failure, so the loop cannot spin forever.
        if (n <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    // The descriptor is taken out of fd and closed here, so a failed close, which can report an
    // earlier write error, fails the whole write.
    return ::close(fd.release()) == 0;
}

void TestModes::finish(int code, std::string_view line)
{
    // The console line comes only after this clean-up, so a script that reads it knows the saves
    // were waited for.
    m_app.services.waitForSettingsSaves(kSaveWait);
    m_app.services.removeDemoFolder();
    m_app.platform.printLine(line);
    m_app.platform.exit(code);
}

}  // namespace app
