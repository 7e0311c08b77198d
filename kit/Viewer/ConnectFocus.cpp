/*
 * Decides whether a newly connected viewer window may take focus. The main window being active
 * means the user is waiting. Otherwise it depends on whether another window of the application is
 * active and how long ago the connection was asked for.
 */
#include "kit/Viewer/ConnectFocus.hpp"

#include <algorithm>

namespace kit {

bool ConnectFocus::mainWindowActive(const std::vector<std::optional<std::string>>& keyWindowChain)
{
    return std::any_of(
        keyWindowChain.begin(), keyWindowChain.end(),
        [](const std::optional<std::string>& id) { return id && id->starts_with("main"); });
}

bool ConnectFocus::userWaiting(bool mainWindowActive, bool anyWindowActive,
                               std::optional<double> askedAt, double now)
{
    if (mainWindowActive) {
        return true;
    }
    if (!askedAt || anyWindowActive) {
        return false;
    }
    // For example, asked at 10.0 and now 11.5 gives 1.5 < 2.0, so the user still counts as
    // waiting.
    return now - *askedAt < kMoment;
}

}  // namespace kit
