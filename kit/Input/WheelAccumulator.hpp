#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kit {

// One wheel step for the remote computer: 120 units per notch.
struct WheelStep
{
    std::int16_t delta = 0;
    bool horizontal = false;

    bool operator==(const WheelStep&) const = default;
};

// Gathers scroll movement until it makes whole wheel units, keeping the
// fraction for the next event, so that slow trackpad scrolling is not lost.
// Deltas that are not finite numbers are ignored.
class WheelAccumulator
{
public:
    // Adds one scroll event and returns the steps to send now, the vertical
    // one first. `precise` deltas (trackpads) are in pixels, others in lines;
    // `inverted` is the device's natural-scrolling flag. A positive x delta
    // becomes a negative horizontal wheel value.
    std::vector<WheelStep> add(double deltaX, double deltaY, bool precise, bool inverted);
    // Adds wheel units with the signs and scale of the wire (120 a notch) and
    // returns the steps to send now, the vertical one first.
    std::vector<WheelStep> addUnits(double unitsX, double unitsY);

    // The whole units in `accumulator`, clamped to 16 bits, leaving the
    // fraction behind; nothing while there is no whole unit. A value beyond
    // 16 bits takes the fraction with it.
    static std::optional<std::int16_t> take(double& accumulator);

    double accX() const { return m_accX; }
    double accY() const { return m_accY; }

private:
    double m_accX = 0;
    double m_accY = 0;
};

}  // namespace kit
