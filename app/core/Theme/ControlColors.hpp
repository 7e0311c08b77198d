#pragma once

#include <optional>

#include "app/core/Theme/Palette.hpp"
#include "app/core/Theme/RGB.hpp"

namespace app {

// What a control's look depends on besides the appearance. A disabled control
// shows neither hover nor press.
struct ControlState
{
    bool enabled = true;
    bool hovered = false;
    bool pressed = false;

    bool operator==(const ControlState&) const = default;
};

// The colours of a push button in one state. No border means the border is
// drawn in the clear colour, so the button's size never changes with it.
struct ButtonColors
{
    RGB fill;
    RGB text;
    std::optional<RGB> border;

    bool operator==(const ButtonColors&) const = default;
};

// The colours of a checkbox's box and label.
struct CheckboxColors
{
    RGB fill;
    RGB border;
    RGB label;

    bool operator==(const CheckboxColors&) const = default;
};

// The colour arithmetic of the shared controls: every shade is the surface
// the control stands on mixed toward the text colour ("ink") by a fraction,
// never rounded to a byte. Plain values, usable from any thread.
class ControlColors
{
public:
    ControlColors() = delete;

    // The standard button, plain or accent. `surface` is the colour the
    // button stands on; without one, the palette's window background.
    static ButtonColors fluentButton(const Palette& palette, bool accent,
                                     const std::optional<RGB>& surface, ControlState state);

    // The yellow support button: the same in both appearances, no disabled
    // look, black text.
    static RGB coffeeButtonFill(ControlState state);

    // The checkbox: the box stands on the palette's surface colour.
    static RGB checkboxFill(const Palette& palette, bool on, ControlState state);
    static CheckboxColors checkbox(const Palette& palette, bool on, ControlState state);

    // The text field: its fill, and its border with or without the focus
    // (the focus also draws an underline in the accent colour).
    static RGB textFieldFill(const Palette& palette);
    static RGB textFieldBorder(const Palette& palette, bool focused);

    // The computer glyph: blue for an active computer, grey otherwise.
    static RGB computerGlyph(bool active);
};

}  // namespace app
