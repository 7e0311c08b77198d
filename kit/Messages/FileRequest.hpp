#pragma once

#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// The viewer's request that the host send it files. It has no fields; decoding ignores any bytes
// present.
struct FileRequest
{
    static constexpr MessageType kType = MessageType::fileRequest;

    void encode(WireWriter& /*writer*/) const {}
    static FileRequest decode(WireReader& /*reader*/) { return {}; }

    bool operator==(const FileRequest&) const = default;
};

}  // namespace kit
