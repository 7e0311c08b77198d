#pragma once

// Header-only: the handshake tests link no viewer code, so they paint the
// test host's two encodings themselves.

#include <cstring>

#include <gtest/gtest.h>

#include "kit/Messages/Frame.hpp"
#include "kit/Picture/LosslessTile.hpp"
#include "kit/Picture/SolidColor.hpp"
#include "kit/Wire/Proto.hpp"

namespace kit::test {

// Paints a frame of solid and lossless rects into tightly packed B G R X
// rows, as a viewer would.
inline Bytes paintFrame(const Frame& frame)
{
    const std::size_t stride = std::size_t{frame.width} * 4;
    Bytes pixels(stride * frame.height);
    for (const FrameRect& rect : frame.rects) {
        std::uint8_t* origin = pixels.data() + rect.y * stride + std::size_t{rect.x} * 4;
        if (rect.encoding == proto::kEncSolid) {
            const std::uint32_t pixel = SolidColor::decode(rect.data).value().pixel();
            for (std::size_t y = 0; y < rect.height; ++y) {
                for (std::size_t x = 0; x < rect.width; ++x) {
                    std::memcpy(origin + y * stride + x * 4, &pixel, 4);
                }
            }
        } else {
            EXPECT_EQ(rect.encoding, proto::kEncLossless);
            LosslessTile::decodeInto(rect.data, rect.width, rect.height, origin, stride);
        }
    }
    return pixels;
}

}  // namespace kit::test
