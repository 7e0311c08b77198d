/*
 * Sets the bold theme font once, and takes its fill from ControlColors according to the button's
 * state, with black text and no border colour.
 */
#include "app/Theme/CoffeeButton.hpp"

#include "app/Theme/Appearance.hpp"
#include "app/core/Theme/Theme.hpp"

namespace app {

CoffeeButton::CoffeeButton(const QString& text, QWidget* parent) : FluentButton(text, parent)
{
    setFont(Appearance::font(theme::kBold));
}

ButtonColors CoffeeButton::colors() const
{
    return {ControlColors::coffeeButtonFill(state()), RGB::black, std::nullopt};
}

}  // namespace app
