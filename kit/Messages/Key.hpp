#pragma once

#include <cstdint>

#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// A key press or release as the host's keyboard would report it: a Windows
// virtual-key code and a set-1 scan code, with `extended` for keys that carry
// the extended-key prefix. The two flags share one byte (bit 0 up, bit 1
// extended; other bits are ignored on reading). Decoding throws
// TollivaneError::protocolViolation ("truncated message").
struct Key
{
    static constexpr MessageType kType = MessageType::key;

    std::uint16_t vk = 0;
    std::uint16_t scan = 0;
    bool up = false;
    bool extended = false;

    void encode(WireWriter& writer) const;
    static Key decode(WireReader& reader);

    bool operator==(const Key&) const = default;
};

}  // namespace kit
