#pragma once

#include <array>
#include <string_view>

#include "kit/Store/Quality.hpp"

// The four picture qualities as the user reads about them: the name in the
// viewer's quality picker and the sentence that explains it, in menu order.
namespace kit::quality_presets {

struct Preset
{
    Quality quality;
    std::string_view name;
    std::string_view hint;
};

// Menu order, from the least data to the sharpest picture.
inline constexpr std::array<Preset, 4> kMenu = {{
    {Quality::slowConnection, "Slow connection",
     "The least data, for a very slow connection. The picture is clearly less sharp."},
    {Quality::speed, "Speed",
     "A quick picture, a little less sharp. Good for Wi-Fi or a network that is a bit slow."},
    {Quality::balanced, "Balanced",
     "A sharp picture that still moves quickly. Right for most networks."},
    {Quality::best, "Best quality",
     "The sharpest picture. It sends the most, so it suits a fast network."},
}};

constexpr const Preset& preset(Quality quality)
{
    for (const Preset& entry : kMenu) {
        if (entry.quality == quality) {
            return entry;
        }
    }
    return kMenu[2];
}
static_assert(kMenu[2].quality == Quality::balanced,
              "a quality outside the menu reads as balanced");

constexpr std::string_view name(Quality quality) { return preset(quality).name; }
constexpr std::string_view hint(Quality quality) { return preset(quality).hint; }

}  // namespace kit::quality_presets
