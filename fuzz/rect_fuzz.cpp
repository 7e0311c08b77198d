// Links: kit::picture
// Arbitrary rect payloads of each encoding. Input: encoding, x, y, width,
// height (one byte each), then the rect's data. The rect is painted into a
// buffer of exactly its own size, so ASan sees any write outside it, and
// then through a fixed 96 x 96 frame surface.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "kit/Picture/FrameSurface.hpp"
#include "kit/Picture/RectDecoder.hpp"
#include "kit/Util/WorkerPool.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 5) {
        return 0;
    }
    static kit::WorkerPool pool(2);
    static const std::shared_ptr<kit::FrameSurface> surface = kit::FrameSurface::make(96, 96, pool);

    kit::FrameRect rect;
    rect.encoding = static_cast<std::uint8_t>(data[0] % 5);
    rect.x = data[1];
    rect.y = data[2];
    rect.width = static_cast<std::uint16_t>(data[3] % 97);
    rect.height = static_cast<std::uint16_t>(data[4] % 97);
    rect.data.assign(data + 5, data + size);

    if (rect.width > 0 && rect.height > 0) {
        const std::size_t stride = static_cast<std::size_t>(rect.width) * 4;
        auto exact = std::make_unique<std::uint8_t[]>(stride * rect.height);
        (void)kit::RectDecoder::paint(rect, exact.get(), stride);
    }
    const auto applied = surface->apply({rect});
    if (applied.changed.size() > 1 || surface->bufferCount() > 3) {
        std::abort();
    }
    return 0;
}
