#pragma once

#include <cstdint>
#include <variant>

#include "kit/Util/Bytes.hpp"
#include "kit/Wire/MessageType.hpp"

namespace kit {

class WireReader;
class WireWriter;

// The remote pointer's look: hidden, the viewer's own arrow with a hot spot,
// or a PNG image with a hot spot. The three are told apart on the wire by the
// payload length alone. Host to viewer.
struct CursorShape
{
    static constexpr MessageType kType = MessageType::cursorShape;

    struct Hidden
    {
        bool operator==(const Hidden&) const = default;
    };
    struct DefaultArrow
    {
        std::uint16_t hotX = 0;
        std::uint16_t hotY = 0;
        bool operator==(const DefaultArrow&) const = default;
    };
    struct Image
    {
        std::uint16_t hotX = 0;
        std::uint16_t hotY = 0;
        Bytes png;
        bool operator==(const Image&) const = default;
    };
    using Shape = std::variant<Hidden, DefaultArrow, Image>;

    // The largest and smallest PNG file and image side the viewer shows.
    static constexpr std::size_t kMinPngBytes = 24;
    static constexpr std::size_t kMaxPngBytes = 1048576;
    static constexpr std::uint32_t kMaxPngSide = 256;

    Shape shape;

    void encode(WireWriter& writer) const;
    // Empty: hidden; 1 to 3 bytes: protocolViolation "cursor too short";
    // 4 bytes: the default arrow; more: an image with the rest as its PNG.
    static CursorShape decode(WireReader& reader);

    // Whether `png` looks like a PNG file the viewer may decode: 24 bytes to
    // 1 MiB, the PNG signature, an IHDR chunk first, and a width and height
    // from 1 to 256. Only the header is read.
    static bool isValidPng(ByteView png);

    bool operator==(const CursorShape&) const = default;
};

}  // namespace kit
