#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kit/Messages/FrameRect.hpp"
#include "kit/Util/Bytes.hpp"

namespace kit {

// Turns one frame rect into pixels (JPEG, solid colour or lossless tile) and
// holds the geometry checks that a frame's rects pass before any painting.
// Pixels are B, G, R, 0xFF in memory. Stateless: several threads may paint
// different rects at once, each into its own destination pixels.
struct RectDecoder
{
    enum class Painted
    {
        // Every pixel of the rect came from its data.
        whole = 0,
        // The rect was written, but not all of it from its data (a JPEG
        // smaller than its rect).
        part = 1,
        // Nothing usable was decoded; pixels may have been written up to the
        // point of failure.
        failed = 2,
    };

    // A frame's rects may claim at most this many pictures' worth of pixels.
    static constexpr std::int64_t kMaxClaimedPictures = 16;

    // The rects, in wire order, with both sides non-zero that lie wholly
    // inside a picture of `width` x `height`. The pointers point into `rects`.
    static std::vector<const FrameRect*> drawable(const std::vector<FrameRect>& rects, int width,
                                                  int height);

    // Whether the drawable rects claim no more than 16 pictures' worth of
    // pixels, so a small frame cannot make the viewer decode without end.
    // True for no drawable rects.
    static bool claimsPlausibleArea(const std::vector<FrameRect>& rects, int width, int height);

    // Decodes `rect` into `destination` (its top-left pixel, rows
    // `bytesPerRow` apart, room for the rect's width and height). Never
    // throws: every decoding error is `failed`.
    static Painted paint(const FrameRect& rect, std::uint8_t* destination, std::size_t bytesPerRow);

    struct Picture
    {
        Bytes bgra;  // width * height * 4 bytes, rows tightly packed
        int width = 0;
        int height = 0;
    };
    // Decodes a whole JPEG no larger than the limits into a fresh buffer.
    // Throws protocolViolation "damaged JPEG", "JPEG larger than its rect" or
    // "empty JPEG".
    static Picture decodeJPEG(ByteView jpeg, int maxWidth, int maxHeight);
};

}  // namespace kit
