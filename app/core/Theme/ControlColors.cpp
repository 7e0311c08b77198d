/*
 * Computes control colours from a Palette and a ControlState as pure functions. Most shades mix a
 * base colour toward the palette's text colour, while accent, support-button and glyph colours are
 * fixed theme values. checkbox() builds on checkboxFill(), so a checked box's border can match its
 * fill.
 */
#include "app/core/Theme/ControlColors.hpp"

#include "app/core/Theme/Theme.hpp"

namespace app {
namespace {

// The grey of an inactive computer glyph.
constexpr RGB kGlyphInactive = RGB::fromBytes(142, 142, 147);

// Used instead of the dark palette's surface for text fields; in the light palette they are plain
// white.
constexpr RGB kDarkTextFieldFill = RGB::fromBytes(29, 29, 29);

}  // namespace

ButtonColors ControlColors::fluentButton(const Palette& palette, bool accent,
                                         const std::optional<RGB>& surface, ControlState state)
{
    const RGB base = surface.value_or(palette.background());
    const RGB ink = palette.text();
    // Disabled wins over hover and press. Example: light palette, no surface, background 243 mixed
    // toward black gives a fill of 194.4/255 at 20% and text of 145.8/255 at 40%.
    if (!state.enabled) {
        return {base.mixedToward(ink, 0.2), base.mixedToward(ink, 0.4), std::nullopt};
    }
    if (accent) {
        // Pressed takes precedence over hovered.
        const RGB fill = state.pressed   ? theme::kAccentPressed
                         : state.hovered ? theme::kAccentHover
                                         : theme::kAccent;
        return {fill, RGB::white, std::nullopt};
    }
    // The border marks the pointer, not the press: a press dragged off the
    // button keeps its deeper fill without a border.
    const std::optional<RGB> border =
        state.hovered ? std::optional<RGB>(base.mixedToward(ink, 0.4)) : std::nullopt;
    return {base.mixedToward(ink, state.pressed ? 0.4 : 0.2), ink, border};
}

RGB ControlColors::coffeeButtonFill(ControlState state)
{
    return state.pressed   ? theme::kCoffeePressed
           : state.hovered ? theme::kCoffeeHover
                           : theme::kCoffee;
}

RGB ControlColors::checkboxFill(const Palette& palette, bool on, ControlState state)
{
    const RGB base = palette.surface();
    const RGB ink = palette.text();
    if (on) {
        if (!state.enabled) {
            return base.mixedToward(ink, 0.4);
        }
        // A checked box ignores pressed; only hover changes its accent fill.
        return state.hovered ? theme::kAccentHover : theme::kAccent;
    }
    return state.enabled && state.hovered ? base.mixedToward(ink, 0.1) : base;
}

CheckboxColors ControlColors::checkbox(const Palette& palette, bool on, ControlState state)
{
    const RGB base = palette.surface();
    const RGB ink = palette.text();
    const RGB fill = checkboxFill(palette, on, state);
    // A checked box's border takes its fill, so the box reads as one solid square. An unchecked
    // border is 60% toward ink, or 30% when disabled.
    const RGB border = on ? fill : base.mixedToward(ink, state.enabled ? 0.6 : 0.3);
    const RGB label = state.enabled ? ink : base.mixedToward(ink, 0.4);
    return {fill, border, label};
}

RGB ControlColors::textFieldFill(const Palette& palette)
{
    return palette.dark ? kDarkTextFieldFill : RGB::white;
}

RGB ControlColors::textFieldBorder(const Palette& palette, bool focused)
{
    if (focused) {
        return theme::kAccent;
    }
    return palette.surface().mixedToward(palette.text(), 0.4);
}

RGB ControlColors::computerGlyph(bool active)
{
    return active ? theme::kGlyphActive : kGlyphInactive;
}

}  // namespace app
