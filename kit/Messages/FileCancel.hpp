#pragma once

#include <cstdint>
#include <string>

#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// Stops the file `id`, from either side, with a text for the other side's
// user. Decoding throws TollivaneError::protocolViolation ("truncated
// message", "bad string length").
struct FileCancel
{
    static constexpr MessageType kType = MessageType::fileCancel;

    std::uint32_t id = 0;
    std::string reason;

    void encode(WireWriter& writer) const
    {
        writer.u32(id);
        writer.str(reason);
    }

    static FileCancel decode(WireReader& reader)
    {
        FileCancel cancel;
        cancel.id = reader.u32();
        cancel.reason = reader.str();
        return cancel;
    }

    bool operator==(const FileCancel&) const = default;
};

}  // namespace kit
