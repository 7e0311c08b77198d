/*
 * Turns a click or a series of wheel steps into an ordered list of pointer actions at one
 * normalised point.
 */
#include "kit/Viewer/Touch/PointerAction.hpp"

namespace kit {

std::vector<PointerAction> PointerAction::click(std::uint8_t button, WirePoint at)
{
    // The move comes first so that the press and the release land at `at`.
    return {
        {MouseMove{at.nx, at.ny}},
        {MouseButton{button, true, at.nx, at.ny}},
        {MouseButton{button, false, at.nx, at.ny}},
    };
}

std::vector<PointerAction> PointerAction::wheel(std::span<const WheelStep> steps, WirePoint at)
{
    std::vector<PointerAction> actions;
    // Each step becomes one wheel action at the same point; an empty span gives an empty list.
    actions.reserve(steps.size());
    for (const WheelStep& step : steps) {
        actions.push_back({MouseWheel{step.delta, step.horizontal, at.nx, at.ny}});
    }
    return actions;
}

}  // namespace kit
