/*
 * Serialises the screen description: selected index, picture size, capture method, then a 32-bit
 * display count and that many display entries in the same order.
 */
#include "kit/Messages/ScreenInfo.hpp"

#include <cstdlib>

#include "kit/Messages/Frame.hpp"
#include "kit/Util/TextCleaning.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Wire/WireReader.hpp"
#include "kit/Wire/WireWriter.hpp"

namespace kit {

bool ScreenInfo::hasValidSize() const { return isValidPictureSize(width, height); }

void ScreenInfo::encode(WireWriter& writer) const
{
    // Stops the program on 2^31 or more displays, so the count cast to u32 below always stays
    // under 2^31.
    if (monitors.size() >= 0x80000000u) {
        std::abort();
    }
    writer.i32(selected);
    writer.i32(width);
    writer.i32(height);
    writer.str(method);
    writer.u32(static_cast<std::uint32_t>(monitors.size()));
    for (const auto& monitor : monitors) {
        monitor.encode(writer);
    }
}

ScreenInfo ScreenInfo::decode(WireReader& reader)
{
    ScreenInfo info;
    info.selected = reader.i32();
    info.width = reader.i32();
    info.height = reader.i32();
    info.method = cleanName(reader.str(), kMethodLength, "");
    const std::uint32_t count = reader.u32();
    // Checked before reserve(), so a count read from the wire never reserves room for more than 64
    // entries.
    if (count > kMaxMonitors) {
        throw TollivaneError::protocolViolation("bad display count");
    }
    info.monitors.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        info.monitors.push_back(MonitorDesc::decode(reader));
    }
    return info;
}

}  // namespace kit
