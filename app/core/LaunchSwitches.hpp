#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The switches the program reads from its command line.
namespace launch {
inline constexpr std::string_view kAbout = "--about";
inline constexpr std::string_view kDark = "--dark";
inline constexpr std::string_view kLight = "--light";
inline constexpr std::string_view kSmoke = "--smoke";
inline constexpr std::string_view kScreenshot = "--screenshot";
inline constexpr std::string_view kDemo = "--demo";
inline constexpr std::string_view kDemoNotice = "--demo-notice";
inline constexpr std::string_view kDemoLost = "--demo-lost";
inline constexpr std::string_view kDemoDrop = "--demo-drop";
}  // namespace launch

// The command line as the program reads its switches. A switch counts only
// when a whole argument equals it: no prefixes, no case folding, no
// "--switch=value" form. The whole list is searched, the program's own path
// included. An argument that matches no switch is ignored; nothing here fails.
// A plain value type, read on the main thread.
class LaunchSwitches
{
public:
    // Seconds from launch to the first screenshot attempt: the demo viewer
    // needs longer to appear than the main window.
    static constexpr double kScreenshotDelay = 2.0;
    static constexpr double kDemoScreenshotDelay = 6.0;

    LaunchSwitches() = default;
    explicit LaunchSwitches(std::vector<std::string> arguments);

    const std::vector<std::string>& arguments() const { return m_arguments; }

    // Whether an argument equals `name` exactly.
    bool has(std::string_view name) const;

    // The appearance the switches force: true for --dark, false for --light
    // (light wins when both are given, in either order), nothing to follow
    // the system.
    std::optional<bool> darkAppearance() const;

    // The argument after the first "--screenshot"; nothing when there is no
    // such switch or it is the last argument.
    std::optional<std::string> screenshotPath() const;

    // kDemoScreenshotDelay with --demo, else kScreenshotDelay.
    double screenshotDelay() const;

private:
    std::vector<std::string> m_arguments;
};

}  // namespace app
