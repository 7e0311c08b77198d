#pragma once

#include <cstdint>

#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// The lock-key state the viewer asks the host to match. Decoding throws
// TollivaneError::protocolViolation ("truncated message").
struct LockState
{
    static constexpr MessageType kType = MessageType::lockState;
    // Set when Caps Lock is on at the viewer.
    static constexpr std::uint8_t kCapsLock = 1;
    // Always set by this viewer; its meaning lies with the host program.
    static constexpr std::uint8_t kViewerBit = 2;

    std::uint8_t flags = 0;

    void encode(WireWriter& writer) const { writer.u8(flags); }
    static LockState decode(WireReader& reader) { return {reader.u8()}; }

    bool operator==(const LockState&) const = default;
};

}  // namespace kit
