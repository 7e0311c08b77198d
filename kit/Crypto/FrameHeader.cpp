/*
 * Builds the five header bytes of a record from a type byte and a length, range-checking the
 * length before splitting it into bytes.
 */
#include "kit/Crypto/FrameHeader.hpp"

#include <stdexcept>

namespace kit {

FrameHeader::Bytes FrameHeader::make(std::uint8_t type, std::int64_t length)
{
    if (length < 0 || length > 0x7fffffff) {
        throw std::out_of_range("record length outside 0...0x7fffffff");
    }
    // The cast is lossless after the range check; the shifts then emit the low byte first, so
    // length 300 (0x12C) gives type, 0x2C, 0x01, 0x00, 0x00.
    const auto n = static_cast<std::uint32_t>(length);
    return {type, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
}

}  // namespace kit
