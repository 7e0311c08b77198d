/*
 * Writes and reads a pointer-button record field by field; decode must read in exactly the order
 * encode writes.
 */
#include "kit/Messages/MouseButton.hpp"

namespace kit {

void MouseButton::encode(WireWriter& writer) const
{
    writer.u8(button);
    writer.boolean(down);
    writer.u16(nx);
    writer.u16(ny);
}

MouseButton MouseButton::decode(WireReader& reader)
{
    MouseButton event;
    event.button = reader.u8();
    event.down = reader.boolean();
    event.nx = reader.u16();
    event.ny = reader.u16();
    return event;
}

}  // namespace kit
