#pragma once

#include <cstdint>

#include "kit/Wire/MessageType.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

// The remote display the viewer wants to see. The receiver checks the index
// against its display list. Decoding throws TollivaneError::protocolViolation
// ("truncated message").
struct SelectMonitor
{
    static constexpr MessageType kType = MessageType::selectMonitor;
    // Asks for all displays at once.
    static constexpr std::int32_t kAllMonitors = -1;

    // Counted from 0 in the order of the host's display list.
    std::int32_t index = 0;

    void encode(WireWriter& writer) const { writer.i32(index); }
    static SelectMonitor decode(WireReader& reader) { return {reader.i32()}; }

    bool operator==(const SelectMonitor&) const = default;
};

}  // namespace kit
