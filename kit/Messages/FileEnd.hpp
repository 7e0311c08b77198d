#pragma once

#include <cstdint>

#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// The sender's mark that all data of the file `id` has been sent. Decoding throws
// TollivaneError::protocolViolation
// ("truncated message").
struct FileEnd
{
    static constexpr MessageType kType = MessageType::fileEnd;

    std::uint32_t id = 0;

    void encode(WireWriter& writer) const { writer.u32(id); }
    static FileEnd decode(WireReader& reader) { return {reader.u32()}; }

    bool operator==(const FileEnd&) const = default;
};

}  // namespace kit
