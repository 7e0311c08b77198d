#pragma once

#include <limits>

namespace kit {

// Whether a periodic sweep queries the whole local subnets again or only the
// computers already known: in slow mode full sweeps are kSlowInterval apart.
// A plain value; its owner guards it.
struct SweepSchedule
{
    static constexpr double kSlowInterval = 30.0;

    bool slow = false;
    // When the last full sweep began, in seconds of the owner's clock.
    double lastFull = -std::numeric_limits<double>::infinity();

    // Whether the sweep at `now` is a full one; a full one records `now`.
    // Always true unless `slow`.
    bool full(double now);
};

}  // namespace kit
