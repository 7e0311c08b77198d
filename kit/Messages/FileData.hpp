#pragma once

#include <cstdint>

#include "kit/Util/Bytes.hpp"
#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// One chunk of a file's bytes, in order. The chunk runs to the end of the
// payload without a length and is taken in one copy. The record does not
// enforce kMaxChunk on reading: the transfer engine judges the size. Decoding
// throws TollivaneError::protocolViolation ("truncated message") when the id
// is cut short.
struct FileData
{
    static constexpr MessageType kType = MessageType::fileData;
    // The largest chunk a sender puts in one record, so that the payload (the
    // 4-byte id and the chunk) is at most 256 KiB.
    static constexpr std::size_t kMaxChunk = 262140;
    // The id before the chunk in the payload.
    static constexpr std::size_t kIdSize = 4;

    std::uint32_t id = 0;
    Bytes data;

    void encode(WireWriter& writer) const
    {
        writer.u32(id);
        writer.raw(data);
    }

    static FileData decode(WireReader& reader)
    {
        FileData chunk;
        chunk.id = reader.u32();
        chunk.data = reader.rest();
        return chunk;
    }

    bool operator==(const FileData&) const = default;
};

}  // namespace kit
