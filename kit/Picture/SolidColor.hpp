#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "kit/Util/Bytes.hpp"

namespace kit {

// The payload of a one-colour rect (proto::kEncSolid): B, G, R and a byte
// that readers ignore.
struct SolidColor
{
    std::uint8_t b = 0;
    std::uint8_t g = 0;
    std::uint8_t r = 0;

    // The four payload bytes B, G, R, 0.
    static std::array<std::uint8_t, 4> encode(std::uint8_t b, std::uint8_t g, std::uint8_t r)
    {
        return {b, g, r, 0};
    }

    // The colour, or nothing when fewer than 4 bytes are given. Bytes after
    // the third are not looked at.
    static std::optional<SolidColor> decode(ByteView payload)
    {
        if (payload.size() < 4) {
            return std::nullopt;
        }
        return SolidColor{payload[0], payload[1], payload[2]};
    }

    // The colour as one opaque pixel: bytes B, G, R, 0xFF in memory.
    std::uint32_t pixel() const
    {
        return std::uint32_t{b} | std::uint32_t{g} << 8 | std::uint32_t{r} << 16 | 0xFF000000u;
    }

    bool operator==(const SolidColor&) const = default;
};

}  // namespace kit
