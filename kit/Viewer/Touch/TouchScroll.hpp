#pragma once

#include <vector>

#include "kit/Input/WheelAccumulator.hpp"

namespace kit {

// Turns the movement of scrolling fingers into wheel steps: one notch per
// kPointsPerNotch points, fractions kept for the next movement. The content
// follows the fingers: moving down gives positive (upward) wheel steps,
// moving right negative (leftward) horizontal ones. A plain value; its owner
// calls it from one thread.
class TouchScroll
{
public:
    static constexpr double kPointsPerNotch = 20.0;

    // At most one vertical step, then at most one horizontal step.
    std::vector<WheelStep> add(double dx, double dy);

    const WheelAccumulator& wheel() const { return m_wheel; }

private:
    WheelAccumulator m_wheel;
};

}  // namespace kit
