#pragma once

#include <cstdint>

namespace kit {

// Converts between pixel positions in the remote picture and the 16-bit
// normalised coordinates of the pointer records. A pixel's centre maps into
// the middle of its share of 0...65535.
struct MouseCoordinates
{
    MouseCoordinates() = delete;

    // The coordinate of `pixel` (clamped into the picture) along a side of
    // `size` pixels; 0 when `size` is below 1.
    static std::uint16_t encode(int pixel, int size);
    // The pixel that `value` falls on along a side of `size` pixels; 0 when
    // `size` is below 1.
    static int decode(std::uint16_t value, int size);
};

}  // namespace kit
