/*
 * Checks the greys of the light and dark palettes. Above all, secondary texts sit 55 percent of
 * the way from their background towards the opposite end and keep the fractional byte value
 * instead of rounding it.
 */
#include <gtest/gtest.h>

#include "app/core/Theme/Palette.hpp"

namespace app {
namespace {

// Compares each channel with byteValue / 255 to within a few units in the last place, so a grey
// rounded to a whole byte fails.
void expectGrey(const RGB& colour, double byteValue)
{
    EXPECT_DOUBLE_EQ(colour.r, byteValue / 255);
    EXPECT_DOUBLE_EQ(colour.g, byteValue / 255);
    EXPECT_DOUBLE_EQ(colour.b, byteValue / 255);
}

TEST(Palette, SecondaryTextsFadeFromTheirBackgroundWithoutRounding)
{
    const Palette light{false};
    const Palette dark{true};
    expectGrey(light.background(), 243);
    expectGrey(dark.background(), 31);
    expectGrey(light.secondaryText(), 243 - 243 * 0.55);       // 109.35
    expectGrey(dark.secondaryText(), 31 + (255 - 31) * 0.55);  // 154.2
    expectGrey(light.surfaceSecondaryText(), 114.75);
    // 159.6 is 43, the dark surface, plus 55 percent of the 212 between it and 255.
    expectGrey(dark.surfaceSecondaryText(), 159.6);
    EXPECT_NEAR(dark.secondaryText().r, 0.6047, 1e-4);
    EXPECT_NEAR(light.secondaryText().r, 0.4288, 1e-4);
    EXPECT_EQ(light.text(), RGB::black);
    EXPECT_EQ(dark.surface(), RGB::fromBytes(43, 43, 43));
    EXPECT_EQ(dark.line(), RGB::fromBytes(58, 58, 58));
}

}  // namespace
}  // namespace app
