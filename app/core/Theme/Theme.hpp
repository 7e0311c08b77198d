#pragma once

#include "app/core/Theme/RGB.hpp"

namespace app {

enum class FontWeight
{
    regular,
    semibold
};

// A font of the theme: the desktop's default font family at a size in
// logical pixels, so it looks the same size on every screen scale.
struct FontSpec
{
    int pixelSize = 13;
    FontWeight weight = FontWeight::regular;

    bool operator==(const FontSpec&) const = default;
};

// The fixed colours and fonts of every window. The neutral colours, which
// differ between light and dark, are the Palette's.
namespace theme {

inline constexpr RGB kHeader = RGB::fromBytes(18, 92, 205);         // header band
inline constexpr RGB kHeaderLight = RGB::fromBytes(215, 230, 255);  // text on the header band
inline constexpr RGB kAccent =
    RGB::fromBytes(0, 120, 212);  // default buttons, links, focus, selection
inline constexpr RGB kAccentHover = RGB::fromBytes(0, 103, 192);
inline constexpr RGB kAccentPressed = RGB::fromBytes(0, 84, 166);
inline constexpr RGB kError = RGB::fromBytes(214, 58, 58);
inline constexpr RGB kGlyphActive = RGB::fromBytes(38, 118, 230);  // glyph of an active computer
inline constexpr RGB kCoffee = RGB::fromBytes(255, 221, 0);        // the support button
inline constexpr RGB kCoffeeHover = RGB::fromBytes(237, 206, 0);
inline constexpr RGB kCoffeePressed = RGB::fromBytes(217, 188, 0);

inline constexpr FontSpec kBody{13, FontWeight::regular};
inline constexpr FontSpec kBold{13, FontWeight::semibold};
inline constexpr FontSpec kSection{15, FontWeight::semibold};
inline constexpr FontSpec kTitle{19, FontWeight::semibold};
inline constexpr FontSpec kSmall{11, FontWeight::regular};

}  // namespace theme
}  // namespace app
