/*
 * Maps pixels to 16-bit normalised coordinates and back in 64-bit arithmetic, aiming each pixel at
 * its centre.
 */
#include "kit/Messages/MouseCoordinates.hpp"

#include <algorithm>

namespace kit {

namespace {

constexpr std::int64_t kScale = 65536;
constexpr std::int64_t kMaxCoordinate = 65535;

}  // namespace

std::uint16_t MouseCoordinates::encode(int pixel, int size)
{
    if (size < 1) {
        return 0;
    }
    // 64-bit arithmetic: pixel × 65536 overflows an int past 32767 pixels.
    const std::int64_t clamped = std::clamp<std::int64_t>(pixel, 0, size - 1);
    // Half a step lands on the pixel's centre: on a side of 2, pixel 0 gives 16384, pixel 1 gives
    // 49152.
    const std::int64_t value = (clamped * kScale + kScale / 2) / size;
    return static_cast<std::uint16_t>(std::min(value, kMaxCoordinate));
}

int MouseCoordinates::decode(std::uint16_t value, int size)
{
    if (size < 1) {
        return 0;
    }
    // Floors, so 49152 on a side of 2 decodes back to pixel 1.
    const std::int64_t pixel = std::int64_t{value} * size / kScale;
    return static_cast<int>(std::min<std::int64_t>(pixel, size - 1));
}

}  // namespace kit
