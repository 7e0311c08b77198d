/*
 * Test helpers for the rect decoder tests. They build a seeded, repeatable BGRX picture with flat
 * blocks, gradients and fine text-like detail. The same picture feeds a JPEG encoder and the
 * lossless tile encoder. A plain TurboJPEG decode gives the reference output. The rect builders
 * wrap a solid colour, a lossless tile or a JPEG payload into a FrameRect with its encoding tag.
 */
#pragma once

#include <turbojpeg.h>

#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>

#include "kit/Messages/FrameRect.hpp"
#include "kit/Picture/LosslessTile.hpp"
#include "kit/Picture/SolidColor.hpp"
#include "kit/Wire/Proto.hpp"

namespace kit::test {

// A desktop-like BGRX picture: flat areas, soft gradients and some sharp
// detail, so JPEG and DEFLATE see what they would see on a real screen.
inline Bytes desktopPicture(int width, int height, std::uint32_t seed)
{
    // The seed only drives the fourth byte of each pixel, so the colour channels depend on the
    // size alone.
    std::mt19937 rng(seed);
    Bytes p(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* px = p.data() + (static_cast<std::size_t>(y * width + x)) * 4;
            // Blocks alternate on a grid. For example, at x=0 and y=0 the sum is 0 and 0 % 3 == 0,
            // so the pixel is inside a flat "window".
            const bool window = (x / 97 + y / 61) % 3 == 0;
            // Inside a window, rows with y % 14 < 9 get a sparse diagonal pattern of dark pixels.
            // At x=0 and y=0 both tests pass, giving 20, 20, 30.
            const bool text = window && (y % 14 < 9) && ((x * 7 + y * 3) % 11 < 4);
            px[0] = static_cast<std::uint8_t>(window ? (text ? 20 : 240) : 90 + y % 64);
            px[1] = static_cast<std::uint8_t>(window ? (text ? 20 : 240) : 60 + x % 96);
            px[2] = static_cast<std::uint8_t>(window ? (text ? 30 : 236) : 140);
            // This byte is random. TJPF_BGRX in makeJpeg ignores it, so it never reaches the JPEG.
            // bareJpegDecode writes 0xFF there.
            px[3] = static_cast<std::uint8_t>(rng());
        }
    }
    return p;
}

// A JPEG of `width` x `height` from a part of a desktop-like picture.
inline Bytes makeJpeg(int width, int height, int quality = 80, std::uint32_t seed = 1)
{
    const Bytes picture = desktopPicture(width, height, seed);
    // The handle is freed by tjDestroy even when the error below throws.
    std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitCompress(), tjDestroy);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With out null and no flags, TurboJPEG allocates the output buffer itself, so it must be
    // released with tjFree. 4:2:0 chroma subsampling is used.
    if (tjCompress2(handle.get(), picture.data(), width, width * 4, height, TJPF_BGRX, &out, &size,
                    TJSAMP_420, quality, 0) != 0) {
        throw std::runtime_error(tjGetErrorStr2(handle.get()));
    }
    // The buffer is copied before it is freed, so the returned bytes own their memory.
    Bytes jpeg(out, out + size);
    tjFree(out);
    return jpeg;
}

// What a plain decoder makes of `jpeg`: tightly packed B, G, R, 0xFF rows.
inline Bytes bareJpegDecode(const Bytes& jpeg, int width, int height)
{
    std::unique_ptr<void, int (*)(tjhandle)> handle(tjInitDecompress(), tjDestroy);
    Bytes out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // The pitch is width * 4 with no row padding. TJPF_BGRA makes the fourth byte of every pixel
    // 0xFF.
    if (tjDecompress2(handle.get(), jpeg.data(), jpeg.size(), out.data(), width, width * 4, height,
                      TJPF_BGRA, 0) != 0) {
        throw std::runtime_error(tjGetErrorStr2(handle.get()));
    }
    return out;
}

// Coordinates and size are cast to 16 bits, so values above 65535 wrap. The payload is a copy of
// the bytes SolidColor::encode returns.
inline FrameRect solidRect(int x, int y, int w, int h, std::uint8_t b, std::uint8_t g,
                           std::uint8_t r)
{
    const auto c = SolidColor::encode(b, g, r);
    return FrameRect{static_cast<std::uint16_t>(x),
                     static_cast<std::uint16_t>(y),
                     static_cast<std::uint16_t>(w),
                     static_cast<std::uint16_t>(h),
                     proto::kEncSolid,
                     Bytes(c.begin(), c.end())};
}

inline FrameRect losslessRect(int x, int y, int w, int h, std::uint32_t seed)
{
    const Bytes picture = desktopPicture(w, h, seed);
    return FrameRect{static_cast<std::uint16_t>(x),
                     static_cast<std::uint16_t>(y),
                     static_cast<std::uint16_t>(w),
                     static_cast<std::uint16_t>(h),
                     proto::kEncLossless,
                     LosslessTile::encode(picture, static_cast<std::size_t>(w) * 4, w, h)};
}

// The JPEG is taken by value and moved into the rect, so callers can pass a temporary without
// copying it.
inline FrameRect jpegRect(int x, int y, int w, int h, Bytes jpeg)
{
    return FrameRect{static_cast<std::uint16_t>(x),
                     static_cast<std::uint16_t>(y),
                     static_cast<std::uint16_t>(w),
                     static_cast<std::uint16_t>(h),
                     proto::kEncJpeg,
                     std::move(jpeg)};
}

}  // namespace kit::test
