#pragma once

#include "app/core/Theme/RGB.hpp"

namespace app {

// The neutral colours of the user interface, light or dark. A view makes one
// from its own appearance whenever it draws; there is no state and no cache,
// so a change of appearance redraws every window in the other colours.
struct Palette
{
    // How far the secondary texts fade from their background toward the text.
    static constexpr double kFade = 0.55;

    bool dark = false;

    // Window backgrounds: main window, dialogs, About window, viewer toolbar.
    constexpr RGB background() const
    {
        return dark ? RGB::fromBytes(31, 31, 31) : RGB::fromBytes(243, 243, 243);
    }
    // Cards, lists, notes, the reconnecting panel.
    constexpr RGB surface() const { return dark ? RGB::fromBytes(43, 43, 43) : RGB::white; }
    // Borders of cards and lists, separators.
    constexpr RGB line() const
    {
        return dark ? RGB::fromBytes(58, 58, 58) : RGB::fromBytes(225, 225, 225);
    }
    constexpr RGB text() const { return dark ? RGB::white : RGB::black; }
    // Secondary text on a window background, and on a card or list.
    constexpr RGB secondaryText() const { return background().mixedToward(text(), kFade); }
    constexpr RGB surfaceSecondaryText() const { return surface().mixedToward(text(), kFade); }

    bool operator==(const Palette&) const = default;
};

}  // namespace app
