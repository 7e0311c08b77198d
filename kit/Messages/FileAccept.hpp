#pragma once

#include <cstdint>

#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// The receiver's consent to the file `id`; the sender streams its data after it. Decoding throws
// TollivaneError::protocolViolation
// ("truncated message").
struct FileAccept
{
    static constexpr MessageType kType = MessageType::fileAccept;

    std::uint32_t id = 0;

    void encode(WireWriter& writer) const { writer.u32(id); }
    static FileAccept decode(WireReader& reader) { return {reader.u32()}; }

    bool operator==(const FileAccept&) const = default;
};

}  // namespace kit
