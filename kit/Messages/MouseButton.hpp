#pragma once

#include <cstdint>

#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// A press (`down`) or release of a pointer button, with the pointer's
// normalised position (see MouseMove). Decoding throws
// TollivaneError::protocolViolation ("truncated message").
struct MouseButton
{
    static constexpr MessageType kType = MessageType::mouseButton;

    std::uint8_t button = 0;
    bool down = false;
    std::uint16_t nx = 0;
    std::uint16_t ny = 0;

    void encode(WireWriter& writer) const;
    static MouseButton decode(WireReader& reader);

    bool operator==(const MouseButton&) const = default;
};

}  // namespace kit
