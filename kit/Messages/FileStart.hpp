#pragma once

#include <cstdint>
#include <string>

#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// Announces one file of a batch; the receiver answers FileAccept before any
// FileData. The record judges no value: a negative size, an index outside the
// batch or an unsafe path are for the transfer engine to reject. Decoding
// throws TollivaneError::protocolViolation ("truncated message", "bad string
// length").
struct FileStart
{
    static constexpr MessageType kType = MessageType::fileStart;

    // The file's transfer number, chosen by its sender.
    std::uint32_t id = 0;
    std::uint32_t batch = 0;
    // The file's length in bytes.
    std::int64_t size = 0;
    // The file's position within its batch, and the batch's file count.
    std::uint16_t index = 0;
    std::uint16_t count = 0;
    // The path inside the batch, as the sender names it.
    std::string relativePath;

    void encode(WireWriter& writer) const;
    static FileStart decode(WireReader& reader);

    bool operator==(const FileStart&) const = default;
};

}  // namespace kit
