#pragma once

#include <cstdint>

#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// Moves the remote pointer. `nx` and `ny` are normalised coordinates made by
// MouseCoordinates::encode: 0 is the left (top) edge, 65535 the right
// (bottom) edge. Decoding throws TollivaneError::protocolViolation
// ("truncated message").
struct MouseMove
{
    static constexpr MessageType kType = MessageType::mouseMove;

    std::uint16_t nx = 0;
    std::uint16_t ny = 0;

    void encode(WireWriter& writer) const
    {
        writer.u16(nx);
        writer.u16(ny);
    }

    static MouseMove decode(WireReader& reader)
    {
        MouseMove move;
        move.nx = reader.u16();
        move.ny = reader.u16();
        return move;
    }

    bool operator==(const MouseMove&) const = default;
};

}  // namespace kit
