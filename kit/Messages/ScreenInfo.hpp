#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/Messages/MonitorDesc.hpp"
#include "kit/Wire/MessageType.hpp"

namespace kit {

class WireReader;
class WireWriter;

// The remote screen: which display is sent, its picture size, the host's
// capture method and the list of displays. Host to viewer.
struct ScreenInfo
{
    static constexpr MessageType kType = MessageType::screenInfo;
    // More displays than this make the record invalid.
    static constexpr std::uint32_t kMaxMonitors = 64;
    // The longest capture-method name kept, in UTF-16 units.
    static constexpr std::size_t kMethodLength = 16;

    std::int32_t selected = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string method;
    std::vector<MonitorDesc> monitors;

    // Whether the picture size is one a viewer can hold: both sides from 1 to
    // 16384 and at most 134217728 pixels.
    bool hasValidSize() const;

    // Writes the strings as they are.
    void encode(WireWriter& writer) const;
    // Throws protocolViolation "truncated message" or "bad display count"
    // (more than 64 displays). `method` comes back cleaned for display to at
    // most 16 characters (empty when nothing is left), the display names as
    // MonitorDesc::decode gives them.
    static ScreenInfo decode(WireReader& reader);

    bool operator==(const ScreenInfo&) const = default;
};

}  // namespace kit
