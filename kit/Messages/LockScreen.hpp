#pragma once

#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// Asks the host to lock its screen. It has no fields; decoding ignores any bytes present.
struct LockScreen
{
    static constexpr MessageType kType = MessageType::lockScreen;

    void encode(WireWriter& /*writer*/) const {}
    static LockScreen decode(WireReader& /*reader*/) { return {}; }

    bool operator==(const LockScreen&) const = default;
};

}  // namespace kit
