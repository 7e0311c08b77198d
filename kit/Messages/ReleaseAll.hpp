#pragma once

#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// Asks the host to release every key held down. It has no fields; decoding ignores any bytes
// present.
struct ReleaseAll
{
    static constexpr MessageType kType = MessageType::releaseAll;

    void encode(WireWriter& /*writer*/) const {}
    static ReleaseAll decode(WireReader& /*reader*/) { return {}; }

    bool operator==(const ReleaseAll&) const = default;
};

}  // namespace kit
