/*
 * Converts finger points to wheel units, 120 / 20 = 6 per point, with dx negated so the content
 * follows the fingers.
 */
#include "kit/Viewer/Touch/TouchScroll.hpp"

namespace kit {
namespace {

constexpr double kUnitsPerNotch = 120.0;
constexpr double kUnitsPerPoint = kUnitsPerNotch / TouchScroll::kPointsPerNotch;

}  // namespace

std::vector<WheelStep> TouchScroll::add(double dx, double dy)
{
    return m_wheel.addUnits(-dx * kUnitsPerPoint, dy * kUnitsPerPoint);
}

}  // namespace kit
