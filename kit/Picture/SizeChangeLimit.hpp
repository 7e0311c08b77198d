#pragma once

#include <limits>
#include <memory>

#include "kit/Util/MonotonicClock.hpp"

namespace kit {

// Counts changes of the remote picture size so that a host that changes it
// again and again cannot make the viewer reallocate its picture without end:
// more than 20 changes within a window of 10 seconds are refused. The window
// opens at the first change after the previous one has run out.
// Not thread-safe; owned by the one picture that it guards.
struct SizeChangeLimit
{
    static constexpr double kWindowSeconds = 10.0;
    static constexpr int kMaxChanges = 20;

    std::shared_ptr<MonotonicClock> clock;
    // The start of the current window; minus infinity so that the first
    // change always opens one.
    double since = -std::numeric_limits<double>::infinity();
    // Changes counted in the current window.
    int changes = 0;

    // Counts one size change; false when it is one too many for the window.
    bool allow()
    {
        const double now = clock->now();
        if (now - since > kWindowSeconds) {
            since = now;
            changes = 0;
        }
        ++changes;
        return changes <= kMaxChanges;
    }
};

}  // namespace kit
