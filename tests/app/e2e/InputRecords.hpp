#pragma once

// Header-only: how the end-to-end test hosts print the input records a viewer
// sends them, one line each.

#include <string>

#include "kit/Messages/Key.hpp"
#include "kit/Messages/MouseButton.hpp"
#include "kit/Messages/MouseMove.hpp"
#include "kit/Messages/MouseWheel.hpp"
#include "kit/Wire/RawMessage.hpp"

namespace app::test {

// "move 32819 32859", "button 0 down 32819 32859", "wheel 120 vertical",
// "key 65 30 down", "release all"; empty for a record that is not input.
inline std::string describeInput(const kit::RawMessage& message)
{
    using kit::MessageType;
    switch (message.kind().value_or(MessageType::ping)) {
        case MessageType::mouseMove: {
            const auto move = message.decode<kit::MouseMove>();
            return "move " + std::to_string(move.nx) + " " + std::to_string(move.ny);
        }
        case MessageType::mouseButton: {
            const auto button = message.decode<kit::MouseButton>();
            return "button " + std::to_string(button.button) + (button.down ? " down " : " up ") +
                   std::to_string(button.nx) + " " + std::to_string(button.ny);
        }
        case MessageType::mouseWheel: {
            const auto wheel = message.decode<kit::MouseWheel>();
            return "wheel " + std::to_string(wheel.delta) +
                   (wheel.horizontal ? " horizontal" : " vertical");
        }
        case MessageType::key: {
            const auto key = message.decode<kit::Key>();
            return "key " + std::to_string(key.vk) + " " + std::to_string(key.scan) +
                   (key.up ? " up" : " down");
        }
        case MessageType::releaseAll:
            return "release all";
        default:
            return {};
    }
}

}  // namespace app::test
