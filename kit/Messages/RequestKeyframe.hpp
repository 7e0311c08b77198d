#pragma once

#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// Asks the host for a complete picture. It has no fields; decoding ignores any bytes present.
struct RequestKeyframe
{
    static constexpr MessageType kType = MessageType::requestKeyframe;

    void encode(WireWriter& /*writer*/) const {}
    static RequestKeyframe decode(WireReader& /*reader*/) { return {}; }

    bool operator==(const RequestKeyframe&) const = default;
};

}  // namespace kit
