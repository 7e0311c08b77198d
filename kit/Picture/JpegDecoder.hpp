#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/Util/Bytes.hpp"

namespace kit {

// JPEG decoding for frame rects, over libjpeg-turbo, straight into B, G, R,
// 0xFF pixels at the caller's row stride. The peer's bytes are untrusted:
// progressive images are limited in their number of scans, and any warning
// from the decoder counts as damage. Each thread keeps its own decoder
// handle, so concurrent calls from several threads are safe.
class JpegDecoder
{
public:
    struct Size
    {
        int width = 0;
        int height = 0;
    };

    // The picture size from the header. Throws protocolViolation
    // "damaged JPEG" when the bytes do not start a JPEG or the header is bad,
    // and "JPEG larger than its rect" when it exceeds the limits.
    static Size readSize(ByteView jpeg, int maxWidth, int maxHeight);

    // Decodes the whole picture of `size` (as readSize gave it) into
    // `destination`, rows `bytesPerRow` apart. Throws protocolViolation
    // "damaged JPEG"; rows written before the damage stay written.
    static void decodeInto(ByteView jpeg, Size size, std::uint8_t* destination,
                           std::size_t bytesPerRow);
};

}  // namespace kit
