#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kit {

// The five bytes before every record body: the message type, then the
// plaintext payload length as an unsigned 32-bit little-endian number (never
// counting the GCM tag). Records carry no flags or version.
struct FrameHeader
{
    static constexpr std::size_t kSize = 5;
    using Bytes = std::array<std::uint8_t, kSize>;

    FrameHeader() = delete;

    // `length` must lie in 0 ... 0x7fffffff; Connection never builds a larger
    // record. Outside that range it throws std::out_of_range.
    static Bytes make(std::uint8_t type, std::int64_t length);
};

}  // namespace kit
