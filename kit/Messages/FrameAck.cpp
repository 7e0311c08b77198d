/*
 * Carries only the acknowledged frame's sequence number, as one u32 each way.
 */
#include "kit/Messages/FrameAck.hpp"

#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

void FrameAck::encode(WireWriter& writer) const { writer.u32(seq); }

FrameAck FrameAck::decode(WireReader& reader) { return FrameAck{reader.u32()}; }

}  // namespace kit
