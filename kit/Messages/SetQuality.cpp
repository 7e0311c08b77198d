#include "kit/Messages/SetQuality.hpp"

namespace kit {

namespace {

// The lowest preset that the two-byte form carries, and the bound under which
// a second byte is read as the preset.
constexpr std::uint8_t kFirstTwoBytePreset = 3;
constexpr std::uint8_t kSecondBytePresets = 4;

}  // namespace

void SetQuality::encode(WireWriter& writer) const
{
    if (preset >= kFirstTwoBytePreset) {
        writer.u8(0);
    }
    writer.u8(preset);
}

SetQuality SetQuality::decode(WireReader& reader)
{
    const std::uint8_t first = reader.u8();
    if (reader.remaining() > 0) {
        const std::uint8_t second = reader.u8();
        if (second < kSecondBytePresets) {
            return {second};
        }
    }
    return {first};
}

}  // namespace kit
