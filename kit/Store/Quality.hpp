#pragma once

#include <algorithm>
#include <cstdint>

namespace kit {

// The picture quality a viewer asks the host for. The numbers are what the
// settings file stores and what SetQuality carries; what each does to the
// picture is the host's concern.
enum class Quality : std::uint8_t
{
    speed = 0,
    balanced = 1,
    best = 2,
    slowConnection = 3,
};

// The quality of a stored or typed number: below 0 is speed, above 3 is slow
// connection. The one place a number becomes a quality.
constexpr Quality qualityFrom(int number)
{
    return static_cast<Quality>(std::clamp(number, static_cast<int>(Quality::speed),
                                           static_cast<int>(Quality::slowConnection)));
}

// The number the settings file and the wire hold for `quality`.
constexpr int numberOf(Quality quality) { return static_cast<int>(quality); }

}  // namespace kit
