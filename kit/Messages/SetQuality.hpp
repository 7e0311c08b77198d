#pragma once

#include <cstdint>

#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// The picture quality preset the viewer asks for: 0 speed, 1 balanced, 2 best,
// 3 slow connection. Presets from 3 up travel as two bytes, 0 then the
// preset, so a host that reads only the first byte falls back to speed.
// Decoding throws TollivaneError::protocolViolation ("truncated message") on
// an empty payload.
struct SetQuality
{
    static constexpr MessageType kType = MessageType::setQuality;

    std::uint8_t preset = 0;

    void encode(WireWriter& writer) const;
    static SetQuality decode(WireReader& reader);

    bool operator==(const SetQuality&) const = default;
};

}  // namespace kit
