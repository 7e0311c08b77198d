// Links: kit::picture
// LosslessTile::decode of arbitrary payloads into a fixed canvas: the first
// two bytes choose the tile's size, the rest is the payload. Every failure
// must be a TollivaneError, and no write may leave the tile's rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "kit/Picture/LosslessTile.hpp"
#include "kit/Util/TollivaneError.hpp"

namespace {

constexpr int kCanvasSide = 256;
constexpr std::size_t kStride = kCanvasSide * 4 + 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    const int width = data[0];
    const int height = data[1];
    // The canvas is exactly the tile's rows, so ASan sees any write past them.
    kit::Bytes canvas(height == 0 ? 0
                                  : (static_cast<std::size_t>(height) - 1) * kStride +
                                        static_cast<std::size_t>(width) * 4);
    try {
        kit::LosslessTile::decodeInto(kit::ByteView(data + 2, size - 2), width, height,
                                      canvas.data(), kStride);
    } catch (const kit::TollivaneError&) {
        return 0;
    }
    return 0;
}
