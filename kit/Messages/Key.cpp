/*
 * Packs a key event into 5 bytes: two u16 codes and one flag byte.
 */
#include "kit/Messages/Key.hpp"

namespace kit {

namespace {

constexpr std::uint8_t kUpBit = 1;
constexpr std::uint8_t kExtendedBit = 2;

}  // namespace

void Key::encode(WireWriter& writer) const
{
    writer.u16(vk);
    writer.u16(scan);
    // Both flags false gives 0, up alone gives 1, extended alone gives 2, and both give 3.
    writer.u8(static_cast<std::uint8_t>((up ? kUpBit : 0) | (extended ? kExtendedBit : 0)));
}

Key Key::decode(WireReader& reader)
{
    Key key;
    key.vk = reader.u16();
    key.scan = reader.u16();
    const std::uint8_t flags = reader.u8();
    key.up = (flags & kUpBit) != 0;
    key.extended = (flags & kExtendedBit) != 0;
    return key;
}

}  // namespace kit
