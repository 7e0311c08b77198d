/*
 * Encodes and decodes the pointer look, telling the three shapes apart by payload length alone. It
 * also screens a PNG by its header before anything decodes it.
 */
#include "kit/Messages/CursorShape.hpp"

#include <png.h>

#include <algorithm>
#include <array>

#include "kit/Util/TollivaneError.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

void CursorShape::encode(WireWriter& writer) const
{
    // Hidden writes nothing, which is what makes an empty payload decode as hidden.
    if (const auto* arrow = std::get_if<DefaultArrow>(&shape)) {
        writer.u16(arrow->hotX);
        writer.u16(arrow->hotY);
    } else if (const auto* image = std::get_if<Image>(&shape)) {
        writer.u16(image->hotX);
        writer.u16(image->hotY);
        writer.raw(image->png);
    }
}

CursorShape CursorShape::decode(WireReader& reader)
{
    const std::size_t length = reader.remaining();
    if (length == 0) {
        return CursorShape{Hidden{}};
    }
    if (length < 4) {
        throw TollivaneError::protocolViolation("cursor too short");
    }
    const std::uint16_t hotX = reader.u16();
    const std::uint16_t hotY = reader.u16();
    // `length` was taken before the hot spot was read, so 4 means nothing follows it.
    if (length == 4) {
        return CursorShape{DefaultArrow{hotX, hotY}};
    }
    return CursorShape{Image{hotX, hotY, reader.rest()}};
}

bool CursorShape::isValidPng(ByteView png)
{
    if (png.size() < kMinPngBytes || png.size() > kMaxPngBytes) {
        return false;
    }
    // The first 8 bytes must be the PNG signature, and the 24-byte floor keeps the reads at
    // offsets 12 to 23 inside the buffer.
    if (png_sig_cmp(png.data(), 0, 8) != 0) {
        return false;
    }
    static constexpr std::array<std::uint8_t, 4> kIhdr = {'I', 'H', 'D', 'R'};
    // Bytes 12-15 hold the first chunk's type, and 16-23 hold IHDR's big-endian width and height,
    // which are read with libpng's helper.
    if (!std::equal(kIhdr.begin(), kIhdr.end(), png.begin() + 12)) {
        return false;
    }
    const png_uint_32 width = png_get_uint_32(png.data() + 16);
    const png_uint_32 height = png_get_uint_32(png.data() + 20);
    return width >= 1 && width <= kMaxPngSide && height >= 1 && height <= kMaxPngSide;
}

}  // namespace kit
