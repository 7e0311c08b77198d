/*
 * Checks picture sizes and frames a set of rectangles as a 10-byte header (sequence, width, height
 * and rect count) followed by each rect's own encoding.
 */
#include "kit/Messages/Frame.hpp"

#include <algorithm>
#include <cstdlib>

#include "kit/Util/TollivaneError.hpp"
#include "kit/Wire/Proto.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

bool isValidPictureSize(std::int64_t width, std::int64_t height)
{
    // The operands are 64-bit, so the product cannot overflow: 16384 by 16384 is 268435456, which
    // passes both side checks but fails the pixel cap.
    return width >= 1 && width <= proto::kMaxSurfaceSide && height >= 1 &&
           height <= proto::kMaxSurfaceSide && width * height <= proto::kMaxSurfacePixels;
}

bool Frame::hasValidSize() const { return isValidPictureSize(width, height); }

void Frame::encode(WireWriter& writer) const
{
    // The count travels as a u16, so a larger one could not be described.
    if (rects.size() > 0xFFFFu) {
        std::abort();
    }
    writer.u32(seq);
    writer.u16(width);
    writer.u16(height);
    writer.u16(static_cast<std::uint16_t>(rects.size()));
    for (const auto& rect : rects) {
        rect.encode(writer);
    }
}

Frame Frame::decode(WireReader& reader)
{
    if (reader.remaining() < 10) {
        throw TollivaneError::protocolViolation("frame too short");
    }
    Frame frame;
    frame.seq = reader.u32();
    frame.width = reader.u16();
    frame.height = reader.u16();
    const std::uint16_t count = reader.u16();
    // Every rect takes at least 13 bytes, so a lying count cannot make us
    // reserve more than the payload could hold.
    frame.rects.reserve(std::min<std::size_t>(count, reader.remaining() / 13));
    // A count larger than the payload can hold ends in a throw from FrameRect::decode's reads
    // rather than an overrun.
    for (std::uint16_t i = 0; i < count; ++i) {
        frame.rects.push_back(FrameRect::decode(reader));
    }
    return frame;
}

}  // namespace kit
