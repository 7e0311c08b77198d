#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "kit/Input/PictureLayout.hpp"
#include "kit/Input/WheelAccumulator.hpp"
#include "kit/Messages/MouseButton.hpp"
#include "kit/Messages/MouseMove.hpp"
#include "kit/Messages/MouseWheel.hpp"

namespace kit {

// One pointer message made from a touch gesture, for RemoteSession::perform.
// Each alternative is the wire record itself, with normalised coordinates.
struct PointerAction
{
    static constexpr std::uint8_t kLeft = 0;
    static constexpr std::uint8_t kRight = 1;

    std::variant<MouseMove, MouseButton, MouseWheel> message;

    // A click of `button` at `at`: a move there, then the press and the
    // release.
    static std::vector<PointerAction> click(std::uint8_t button, WirePoint at);
    // One wheel message per step, in order, at `at`.
    static std::vector<PointerAction> wheel(std::span<const WheelStep> steps, WirePoint at);

    bool operator==(const PointerAction&) const = default;
};

}  // namespace kit
