/*
 * Accumulates scroll per axis in wire wheel units, scaling pixel deltas by 3 and line deltas by
 * 120. Only the whole part of each sum is handed out; the fraction waits for the next event.
 */
#include "kit/Input/WheelAccumulator.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kit {
namespace {

constexpr double kPreciseUnit = 3.0;
constexpr double kLineUnit = 120.0;
// Far beyond one 16-bit step in every unit, small enough that the sums stay
// finite.
constexpr double kMaxDelta = 1e6;
constexpr double kMaxUnits = kMaxDelta * kLineUnit;

// Non-finite values count as nothing and the rest are clamped, so one wild delta cannot push a sum
// to infinity.
double usable(double value, double limit)
{
    if (!std::isfinite(value)) {
        return 0;
    }
    return std::clamp(value, -limit, limit);
}

}  // namespace

std::optional<std::int16_t> WheelAccumulator::take(double& accumulator)
{
    if (!std::isfinite(accumulator)) {
        accumulator = 0;
        return std::nullopt;
    }
    // trunc rounds toward zero, so -2.7 yields -2 and leaves -0.7 for later.
    const double whole = std::trunc(accumulator);
    if (whole == 0) {
        return std::nullopt;
    }
    constexpr double kLow = std::numeric_limits<std::int16_t>::min();
    constexpr double kHigh = std::numeric_limits<std::int16_t>::max();
    if (whole < kLow || whole > kHigh) {
        accumulator = 0;
        return static_cast<std::int16_t>(std::clamp(whole, kLow, kHigh));
    }
    accumulator -= whole;
    return static_cast<std::int16_t>(whole);
}

std::vector<WheelStep> WheelAccumulator::add(double deltaX, double deltaY, bool precise,
                                             bool inverted)
{
    const double unit = precise ? kPreciseUnit : kLineUnit;
    const double sign = inverted ? -1.0 : 1.0;
    // The x delta is negated. With precise deltas, 0.5 pixels make 1.5 units: one unit goes out
    // and 0.5 waits, so the next such event sends 2.
    return addUnits(unit * -usable(deltaX, kMaxDelta) * sign,
                    unit * usable(deltaY, kMaxDelta) * sign);
}

std::vector<WheelStep> WheelAccumulator::addUnits(double unitsX, double unitsY)
{
    m_accX += usable(unitsX, kMaxUnits);
    m_accY += usable(unitsY, kMaxUnits);

    std::vector<WheelStep> steps;
    if (const auto delta = take(m_accY)) {
        steps.push_back({*delta, false});
    }
    if (const auto delta = take(m_accX)) {
        steps.push_back({*delta, true});
    }
    return steps;
}

}  // namespace kit
