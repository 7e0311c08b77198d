/*
 * Passes local button numbers 0 to 4 through unchanged and drops every other number.
 */
#include "kit/Input/MouseButtonMap.hpp"

namespace kit {

std::optional<std::uint8_t> MouseButtonMap::wireButton(int buttonNumber)
{
    if (buttonNumber < 0 || buttonNumber > 4) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(buttonNumber);
}

}  // namespace kit
