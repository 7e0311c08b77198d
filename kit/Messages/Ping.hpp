#pragma once

#include "kit/Util/Bytes.hpp"
#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// The viewer's keep-alive probe; the host answers with a Pong of the same bytes. The bytes are
// opaque and run to the end of the payload; decoding never throws.
struct Ping
{
    static constexpr MessageType kType = MessageType::ping;

    Bytes data;

    void encode(WireWriter& writer) const { writer.raw(data); }
    static Ping decode(WireReader& reader) { return {reader.rest()}; }

    bool operator==(const Ping&) const = default;
};

}  // namespace kit
