#pragma once

#include <cstdint>

#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// The receiver's confirmation that the file `id` is complete. Decoding throws
// TollivaneError::protocolViolation
// ("truncated message").
struct FileDone
{
    static constexpr MessageType kType = MessageType::fileDone;

    std::uint32_t id = 0;

    void encode(WireWriter& writer) const { writer.u32(id); }
    static FileDone decode(WireReader& reader) { return {reader.u32()}; }

    bool operator==(const FileDone&) const = default;
};

}  // namespace kit
