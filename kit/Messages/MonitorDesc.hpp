#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kit {

class WireReader;
class WireWriter;

// One display of the remote computer, as listed inside ScreenInfo. Positions
// and sizes are the host's own figures; the viewer only shows them.
struct MonitorDesc
{
    // The longest display name kept, in UTF-16 units.
    static constexpr std::size_t kNameLength = 64;

    std::string name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool primary = false;

    void encode(WireWriter& writer) const;
    // Reads one entry. The name comes back cleaned for display to at most 64
    // characters (empty when nothing is left). Throws protocolViolation
    // "truncated message".
    static MonitorDesc decode(WireReader& reader);

    bool operator==(const MonitorDesc&) const = default;
};

}  // namespace kit
