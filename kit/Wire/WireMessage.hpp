#pragma once

#include <concepts>

#include "kit/Util/Bytes.hpp"
#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// The contract of every message record: a static type code, an encoder that
// appends the fields in wire order, and a decoder that reads them back.
// Decoders ignore bytes after their last field and never check the type code.
template <class M>
concept WireMessage = requires(const M& message, WireWriter& writer, WireReader& reader)
{
    {
        M::kType
        } -> std::convertible_to<MessageType>;
    message.encode(writer);
    {
        M::decode(reader)
        } -> std::same_as<M>;
};

// The record's payload, as encode() writes it on a fresh writer.
template <WireMessage M>
Bytes payloadOf(const M& message)
{
    WireWriter writer;
    message.encode(writer);
    return std::move(writer).bytes();
}

// Decodes a record from a whole payload (a reader at offset 0).
template <WireMessage M>
M decodePayload(ByteView payload)
{
    WireReader reader(payload);
    return M::decode(reader);
}

}  // namespace kit
