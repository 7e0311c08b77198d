#pragma once

#include <algorithm>
#include <array>
#include <string_view>

// The four picture qualities a viewer can ask the host for. What each does to
// the picture is the host's concern; these are the numbers and the texts the
// user reads about them.
// NOLINTBEGIN(readability-identifier-naming): the app names a preset as a word,
// QualityPresets::best, the way its menus and settings speak of it.
namespace kit::QualityPresets {

inline constexpr int speed = 0;
inline constexpr int balanced = 1;
inline constexpr int best = 2;
inline constexpr int slowConnection = 3;
inline constexpr int max = 3;

// Menu order, from the least data to the sharpest picture.
inline constexpr std::array<int, 4> menu = {slowConnection, speed, balanced, best};

// Every number that goes on the wire is clamped first.
constexpr int clamped(int preset) { return std::min(std::max(preset, 0), max); }

constexpr std::string_view name(int preset)
{
    switch (preset) {
        case speed:
            return "Speed";
        case best:
            return "Best quality";
        case slowConnection:
            return "Slow connection";
        default:
            return "Balanced";
    }
}

constexpr std::string_view hint(int preset)
{
    switch (preset) {
        case speed:
            return "A quick picture, a little less sharp. Good for Wi-Fi or a network that is a "
                   "bit slow.";
        case best:
            return "The sharpest picture. It sends the most, so it suits a fast network.";
        case slowConnection:
            return "The least data, for a very slow connection. The picture is clearly less "
                   "sharp.";
        default:
            return "A sharp picture that still moves quickly. Right for most networks.";
    }
}

}  // namespace kit::QualityPresets
// NOLINTEND(readability-identifier-naming)
