#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kit {

// Whether a viewer window that has just opened may take the keyboard focus:
// only while the user is still waiting for it, so that a slow connection that
// completes later does not pull the user out of other work.
struct ConnectFocus
{
    ConnectFocus() = delete;

    // How long after asking for a connection a window may still take focus
    // while the application is not active, in seconds.
    static constexpr double kMoment = 2.0;

    // Whether the main window is the active one, given the identifiers of the
    // key window and of the windows it belongs to (each may be absent).
    static bool mainWindowActive(const std::vector<std::optional<std::string>>& keyWindowChain);

    // Whether the user still waits for the connection asked for at `askedAt`
    // (monotonic seconds; nothing when unknown), at time `now`.
    static bool userWaiting(bool mainWindowActive, bool anyWindowActive,
                            std::optional<double> askedAt, double now);
};

}  // namespace kit
