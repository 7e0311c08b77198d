/*
 * Writes and reads a wheel record: signed delta, direction flag, then normalised position, decoded
 * in encode's order.
 */
#include "kit/Messages/MouseWheel.hpp"

namespace kit {

void MouseWheel::encode(WireWriter& writer) const
{
    writer.i16(delta);
    writer.boolean(horizontal);
    writer.u16(nx);
    writer.u16(ny);
}

MouseWheel MouseWheel::decode(WireReader& reader)
{
    MouseWheel wheel;
    wheel.delta = reader.i16();
    wheel.horizontal = reader.boolean();
    wheel.nx = reader.u16();
    wheel.ny = reader.u16();
    return wheel;
}

}  // namespace kit
