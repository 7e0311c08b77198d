#pragma once

#include <optional>
#include <span>

namespace app {

// Whether a control's hover hint shows. A subtree of a window may preview
// hints on or off whatever the user's switch says (the settings dialog shows
// its own explanations while they are being switched); the preview nearest
// the control decides, and without any the switch does. `previews` runs from
// the control outward to its window.
constexpr bool hintShows(std::span<const std::optional<bool>> previews, bool switchOn)
{
    for (const std::optional<bool>& preview : previews) {
        if (preview) {
            return *preview;
        }
    }
    return switchOn;
}

}  // namespace app
