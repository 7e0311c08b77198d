#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <optional>

#include "app/core/Hints/Hints.hpp"
#include "app/core/Theme/Palette.hpp"
#include "app/core/Theme/RGB.hpp"
#include "app/core/Theme/Theme.hpp"

class QWidget;

namespace app {

// The theme on Qt: the application draws with the Fusion style over the
// theme's palette, light or dark, and with the theme's body font; hover hints
// wait 5 s before they show; scroll bars have a handle of their own grey and
// dialog buttons no pictures.
//
// A view takes its light or dark colours from its own palette, as Qt hands
// it down: paletteOf(widget) is the theme palette that matches it. The
// secondary text colour is the palette's PlaceholderText role, so a label
// with that foreground role follows a change of appearance by itself.
// Main thread only.
class Appearance
{
public:
    // How long the pointer rests on a control before its hover hint shows.
    static constexpr int kToolTipDelayMs = hints::kDelayMs;

    // Applies the look to the application: dark when `dark` says so,
    // otherwise as the desktop's own palette is (its text lighter than its
    // window). Called before the first window is made; calling it again
    // switches every window.
    static void apply(std::optional<bool> dark);

    // Whether the desktop's own palette is a dark one, as it was before the
    // first apply().
    static bool desktopIsDark();

    // The theme palette that matches the widget's current colours.
    static Palette paletteOf(const QWidget& widget);

    // A scroll bar's handle, `touched` under the pointer or dragged: a grey
    // that stands out from the groove in either look.
    static RGB scrollHandle(const Palette& palette, bool touched);

    static QColor color(const RGB& rgb, double opacity = 1.0);
    static QFont font(const FontSpec& spec);
    static QPalette qtPalette(const Palette& palette);
};

}  // namespace app
