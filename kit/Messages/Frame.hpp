#pragma once

#include <cstdint>
#include <vector>

#include "kit/Messages/FrameRect.hpp"
#include "kit/Wire/MessageType.hpp"

namespace kit {

class WireReader;
class WireWriter;

// Changed rectangles of the remote picture, each in one pixel encoding.
// Host to viewer; the viewer answers each with FrameAck(seq).
struct Frame
{
    static constexpr MessageType kType = MessageType::frame;

    std::uint32_t seq = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<FrameRect> rects;

    // Whether the picture size is one a viewer can hold: both sides from 1 to
    // 16384 and at most 134217728 pixels.
    bool hasValidSize() const;

    // At most 65535 rects (aborts otherwise).
    void encode(WireWriter& writer) const;
    // Throws protocolViolation "frame too short" (under 10 bytes),
    // "truncated message" or "corrupt frame". Rects come back in wire order.
    static Frame decode(WireReader& reader);

    bool operator==(const Frame&) const = default;
};

// The size rule shared by Frame and ScreenInfo, in 64-bit arithmetic.
bool isValidPictureSize(std::int64_t width, std::int64_t height);

}  // namespace kit
