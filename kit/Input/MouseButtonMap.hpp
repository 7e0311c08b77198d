#pragma once

#include <cstdint>
#include <optional>

namespace kit {

// Local mouse button numbers to wire button numbers.
struct MouseButtonMap
{
    MouseButtonMap() = delete;

    // 0 primary, 1 secondary, 2 middle, 3 and 4 the further buttons, with the
    // same numbers on the wire; any other button is not sent.
    static std::optional<std::uint8_t> wireButton(int buttonNumber);
};

}  // namespace kit
