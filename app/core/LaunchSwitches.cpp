/*
 * Answers questions about the stored argument list by exact whole-argument matches, found with
 * linear searches.
 */
#include "app/core/LaunchSwitches.hpp"

#include <algorithm>
#include <utility>

namespace app {

LaunchSwitches::LaunchSwitches(std::vector<std::string> arguments)
    : m_arguments(std::move(arguments))
{}

bool LaunchSwitches::has(std::string_view name) const
{
    return std::ranges::find(m_arguments, name) != m_arguments.end();
}

std::optional<bool> LaunchSwitches::darkAppearance() const
{
    // --light is tested first, so it wins whenever both switches are present, whatever their
    // order.
    if (has(launch::kLight)) {
        return false;
    }
    if (has(launch::kDark)) {
        return true;
    }
    return std::nullopt;
}

std::optional<std::string> LaunchSwitches::screenshotPath() const
{
    const auto found = std::ranges::find(m_arguments, launch::kScreenshot);
    // A trailing "--screenshot" with nothing after it gives nothing rather than reading past the
    // end.
    if (found == m_arguments.end() || std::next(found) == m_arguments.end()) {
        return std::nullopt;
    }
    return *std::next(found);
}

double LaunchSwitches::screenshotDelay() const
{
    return has(launch::kDemo) ? kDemoScreenshotDelay : kScreenshotDelay;
}

}  // namespace app
