#pragma once

#include <cstdint>

#include "kit/Util/Bytes.hpp"
#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/Proto.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// The viewer's answer to a Challenge, sent in the clear: its protocol version
// and its half of the key agreement. Decoding throws
// TollivaneError::protocolViolation ("truncated message", "field too large").
struct Hello
{
    static constexpr MessageType kType = MessageType::hello;
    static constexpr std::size_t kMaxPublicKeySize = 512;

    std::uint16_t version = proto::kVersion;
    Bytes ephemeralPublicKey;

    void encode(WireWriter& writer) const
    {
        writer.u16(version);
        writer.blob(ephemeralPublicKey);
    }

    static Hello decode(WireReader& reader)
    {
        Hello hello;
        hello.version = reader.u16();
        hello.ephemeralPublicKey = reader.blob(kMaxPublicKeySize);
        return hello;
    }

    bool operator==(const Hello&) const = default;
};

}  // namespace kit
