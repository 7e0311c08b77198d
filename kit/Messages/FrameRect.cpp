/*
 * Writes and reads one rectangle as four u16 geometry fields, an encoding byte, a u32 data length
 * and then the data.
 */
#include "kit/Messages/FrameRect.hpp"

#include <cstdlib>

#include "kit/Util/TollivaneError.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

void FrameRect::encode(WireWriter& writer) const
{
    // This is the same 2^31 limit that decode enforces, so any rect written here can be read back.
    if (data.size() >= 0x80000000u) {
        std::abort();
    }
    writer.u16(x);
    writer.u16(y);
    writer.u16(width);
    writer.u16(height);
    writer.u8(encoding);
    writer.u32(static_cast<std::uint32_t>(data.size()));
    writer.raw(data);
}

FrameRect FrameRect::decode(WireReader& reader)
{
    FrameRect rect;
    rect.x = reader.u16();
    rect.y = reader.u16();
    rect.width = reader.u16();
    rect.height = reader.u16();
    rect.encoding = reader.u8();
    const std::uint32_t length = reader.u32();
    // Checking the remaining bytes before take keeps a length that claims more than the payload
    // holds from reading past it.
    if (length >= 0x80000000u || length > reader.remaining()) {
        throw TollivaneError::protocolViolation("corrupt frame");
    }
    rect.data = reader.take(length);
    return rect;
}

}  // namespace kit
