#pragma once

namespace app {

// An sRGB colour, each channel from 0.0 to 1.0. Every colour of the user
// interface is one of these, independent of the accent colour the user chose
// for the desktop. A plain value, usable from any thread.
struct RGB
{
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;

    static const RGB white;
    static const RGB black;

    // The colour with the channels given as bytes, each stored as n / 255.
    static constexpr RGB fromBytes(int r, int g, int b)
    {
        return {r / 255.0, g / 255.0, b / 255.0};
    }

    // This colour moved the fraction `t` of the way toward `target`, channel
    // by channel: c + (target - c) * t, never rounded to a byte.
    constexpr RGB mixedToward(const RGB& target, double t) const
    {
        return {r + (target.r - r) * t, g + (target.g - g) * t, b + (target.b - b) * t};
    }

    bool operator==(const RGB&) const = default;
};

inline constexpr RGB RGB::white{1.0, 1.0, 1.0};
inline constexpr RGB RGB::black{0.0, 0.0, 0.0};

}  // namespace app
