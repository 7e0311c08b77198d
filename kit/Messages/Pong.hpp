#pragma once

#include "kit/Util/Bytes.hpp"
#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// The host's answer to a Ping, carrying the Ping's bytes back. The bytes are opaque and run to the
// end of the payload; decoding never throws.
struct Pong
{
    static constexpr MessageType kType = MessageType::pong;

    Bytes data;

    void encode(WireWriter& writer) const { writer.raw(data); }
    static Pong decode(WireReader& reader) { return {reader.rest()}; }

    bool operator==(const Pong&) const = default;
};

}  // namespace kit
