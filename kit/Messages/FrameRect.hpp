#pragma once

#include <cstdint>

#include "kit/Util/Bytes.hpp"

namespace kit {

class WireReader;
class WireWriter;

// One changed rectangle of a Frame and its pixels in one encoding
// (proto::kEncJpeg, kEncSolid or kEncLossless). Geometry is not checked here:
// whoever paints the rect tests it against the picture.
struct FrameRect
{
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t encoding = 0;
    Bytes data;

    // The pixel count, without overflow for any field values.
    std::int64_t area() const { return std::int64_t{width} * height; }

    // `data` must be shorter than 2^31 bytes (aborts otherwise).
    void encode(WireWriter& writer) const;
    // Throws protocolViolation "truncated message", or "corrupt frame" when
    // the data length has its top bit set or exceeds the bytes left.
    static FrameRect decode(WireReader& reader);

    bool operator==(const FrameRect&) const = default;
};

}  // namespace kit
