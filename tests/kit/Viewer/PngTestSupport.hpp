#pragma once

// Header-only: reads PNG files back with libpng for the screen-picture tests.

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <vector>

#include "kit/Util/Bytes.hpp"

namespace kit::test {

// What libpng makes of a PNG, with no transformations asked for.
struct ReadPng
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
    bool srgb = false;
    // The rows as stored, tightly packed.
    Bytes pixels;
};

namespace detail {

struct PngSource
{
    const Bytes* bytes;
    std::size_t offset = 0;
};

inline void readFrom(png_structp png, png_bytep out, png_size_t size)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->bytes->size() - source->offset < size) {
        png_error(png, "truncated");
    }
    std::copy_n(source->bytes->data() + source->offset, size, out);
    source->offset += size;
}

// Only trivially destructible locals between setjmp and libpng's longjmp.
inline bool readInto(png_structp png, png_infop info, PngSource* source, ReadPng* out)
{
    if (setjmp(png_jmpbuf(png)) != 0) {
        return false;
    }
    png_set_read_fn(png, source, readFrom);
    png_read_info(png, info);
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    out->bitDepth = png_get_bit_depth(png, info);
    out->colorType = png_get_color_type(png, info);
    out->srgb = png_get_valid(png, info, PNG_INFO_sRGB) != 0;
    const std::size_t row = png_get_rowbytes(png, info);
    out->pixels.resize(row * out->height);
    for (std::uint32_t y = 0; y < out->height; ++y) {
        png_read_row(png, out->pixels.data() + y * row, nullptr);
    }
    png_read_end(png, nullptr);
    return true;
}

}  // namespace detail

// None when libpng refuses the bytes.
inline std::optional<ReadPng> readPng(const Bytes& bytes)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    detail::PngSource source{&bytes};
    ReadPng out;
    const bool read = png && info && detail::readInto(png, info, &source, &out);
    png_destroy_read_struct(&png, &info, nullptr);
    if (!read) {
        return std::nullopt;
    }
    return out;
}

inline Bytes fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// R, G, B rows of packed B, G, R, X pixels: what a PNG of them must hold.
inline Bytes rgbOf(const Bytes& bgra)
{
    Bytes rgb;
    rgb.reserve(bgra.size() / 4 * 3);
    for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) {
        rgb.insert(rgb.end(), {bgra[i + 2], bgra[i + 1], bgra[i]});
    }
    return rgb;
}

// Packed B, G, R, X pixels of seeded noise, the fourth byte too, so that a
// swapped channel or a kept fourth byte shows.
inline Bytes noisePixels(int width, int height, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (auto& byte : pixels) {
        byte = static_cast<std::uint8_t>(rng());
    }
    return pixels;
}

}  // namespace kit::test
