#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kit/Util/Bytes.hpp"

namespace kit {

// The one text form of hardware (MAC) addresses: six lower-case two-digit
// hexadecimal groups joined by ":" (17 characters), as settings and beacons
// keep them. Pure functions, callable from any thread.
class HardwareAddress
{
public:
    HardwareAddress() = delete;

    static constexpr std::size_t kSize = 6;
    using Bytes = std::array<std::uint8_t, kSize>;

    // Exactly 17 bytes: six hexadecimal pairs (either case) with ":" or "-"
    // between neighbours, the two mixed freely. Nothing for any other text,
    // and nothing for an address isUsable() refuses.
    static std::optional<Bytes> parse(std::string_view text);

    // Whether a magic packet can wake the address: exactly six bytes, not a
    // group address (lowest bit of the first byte set, the broadcast address
    // among them), and not one whose last five bytes are all zero.
    static bool isUsable(ByteView bytes);

    // Each byte as two lower-case hexadecimal digits, joined by ":"; any
    // number of bytes.
    static std::string format(ByteView bytes);

    // format() of parse(): the normal form of any accepted text.
    static std::optional<std::string> normalize(std::string_view text);
};

}  // namespace kit
