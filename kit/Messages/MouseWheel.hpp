#pragma once

#include <cstdint>

#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// A signed scroll amount, sideways when `horizontal`, at the pointer's
// normalised position (see MouseMove). Decoding throws
// TollivaneError::protocolViolation ("truncated message").
struct MouseWheel
{
    static constexpr MessageType kType = MessageType::mouseWheel;

    std::int16_t delta = 0;
    bool horizontal = false;
    std::uint16_t nx = 0;
    std::uint16_t ny = 0;

    void encode(WireWriter& writer) const;
    static MouseWheel decode(WireReader& reader);

    bool operator==(const MouseWheel&) const = default;
};

}  // namespace kit
