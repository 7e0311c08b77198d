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

std::shared_ptr<TestModes> TestModes::create(LaunchSwitches switches,
                                             std::shared_ptr<kit::MainExecutor> executor,
                                             AppPlatform& platform, AppServices& services)
{
    return std::shared_ptr<TestModes>(
        new TestModes(std::move(switches), std::move(executor), platform, services));
}

TestModes::TestModes(LaunchSwitches switches, std::shared_ptr<kit::MainExecutor> executor,
                     AppPlatform& platform, AppServices& services)
    : m_switches(std::move(switches)),
      m_executor(std::move(executor)),
      m_platform(platform),
      m_services(services)
{}

void TestModes::arm()
{
    if (auto path = m_switches.screenshotPath()) {
        screenshot(std::move(*path), m_switches.screenshotDelay());
        return;
    }
    if (m_switches.has(launch::kSmoke)) {
        m_smokeMode = true;
        m_executor->postAfter(kSmokeDelay, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->runSmokeTest();
            }
        });
    }
}

std::optional<std::string_view> TestModes::quitLine() const
{
    if (m_smokeMode && m_mainWindowQuitConfirmed) {
        return kSmokeOk;
    }
    return std::nullopt;
}

void TestModes::runSmokeTest()
{
    const auto windows = m_platform.windows();
    const auto main = std::ranges::find_if(windows, [](const AppPlatform::Window& w) {
        return w.visible && w.title == window::kMainTitle;
    });
    if (main == windows.end()) {
        finish(1, kSmokeNoMainWindow);
        return;
    }
    m_platform.performClose(main->id);
    m_executor->postAfter(kSmokeQuitWait, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->finish(1, kSmokeDidNotQuit);
        }
    });
}

void TestModes::screenshot(std::string path, double delay)
{
    m_executor->postAfter(delay, [weak = weak_from_this(), path = std::move(path)] {
        if (auto self = weak.lock()) {
            self->attemptScreenshot(path, kScreenshotRetries);
        }
    });
}

void TestModes::attemptScreenshot(const std::string& path, int retriesLeft)
{
    std::optional<kit::Bytes> picture;
    if (const auto chosen =
            screenshotWindow(m_platform.windows(), m_switches.has(launch::kAbout))) {
        picture = m_platform.png(*chosen);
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
    if (retriesLeft <= 0) {
        finish(1, kScreenshotFailed);
        return;
    }
    m_executor->postAfter(kScreenshotRetryDelay, [weak = weak_from_this(), path, retriesLeft] {
        if (auto self = weak.lock()) {
            self->attemptScreenshot(path, retriesLeft - 1);
        }
    });
}

std::optional<AppPlatform::WindowId> TestModes::screenshotWindow(
    const std::vector<AppPlatform::Window>& windows, bool about)
{
    auto first = [&](auto matches) -> std::optional<AppPlatform::WindowId> {
        for (const auto& w : windows) {
            if (w.visible && !w.title.empty() && matches(w.title)) {
                return w.id;
            }
        }
        return std::nullopt;
    };
    if (about) {
        if (auto found = first([](const std::string& t) { return t == window::kAboutTitle; })) {
            return found;
        }
    }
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
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return ::close(fd.release()) == 0;
}

void TestModes::finish(int code, std::string_view line)
{
    m_services.waitForSettingsSaves(kSaveWait);
    m_services.removeDemoFolder();
    m_platform.printLine(line);
    m_platform.exit(code);
}

}  // namespace app
