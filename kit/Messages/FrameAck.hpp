#pragma once

#include <cstdint>

#include "kit/Wire/MessageType.hpp"

namespace kit {

class WireReader;
class WireWriter;

// The viewer's acknowledgement of the frame with sequence number `seq`.
struct FrameAck
{
    static constexpr MessageType kType = MessageType::frameAck;

    std::uint32_t seq = 0;

    void encode(WireWriter& writer) const;
    // Throws protocolViolation "truncated message".
    static FrameAck decode(WireReader& reader);

    bool operator==(const FrameAck&) const = default;
};

}  // namespace kit
