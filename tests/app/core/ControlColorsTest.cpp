/*
 * Checks the colour rules of the custom controls against hand-computed values: standard and accent
 * buttons, the support button, checkboxes, text fields and the computer glyph. Each is checked in
 * light and dark palettes and in enabled, hovered and pressed states. The expected greys are
 * blends between a surface and the ink, written in byte units, and same() compares them within a
 * small tolerance. The last test checks hintShows, where the nearest level that sets a preview
 * overrides the switch.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/core/Theme/ControlColors.hpp"
#include "app/core/Theme/HintRule.hpp"
#include "app/core/Theme/Theme.hpp"

namespace app {
namespace {

// Takes a byte value, possibly fractional as blends produce, and scales it to the 0-to-1 range
// that the RGB fields hold.
RGB grey(double byteValue) { return {byteValue / 255, byteValue / 255, byteValue / 255}; }

::testing::AssertionResult same(const RGB& actual, const RGB& expected)
{
    // Blends are computed in floating point, so exact equality would fail on rounding.
    constexpr double kTolerance = 1e-9;
    if (std::abs(actual.r - expected.r) < kTolerance &&
        std::abs(actual.g - expected.g) < kTolerance &&
        std::abs(actual.b - expected.b) < kTolerance) {
        return ::testing::AssertionSuccess();
    }
    // Reports in byte units so the message can be read against the tables.
    return ::testing::AssertionFailure()
           << "(" << actual.r * 255 << ", " << actual.g * 255 << ", " << actual.b * 255
           << ") is not (" << expected.r * 255 << ", " << expected.g * 255 << ", "
           << expected.b * 255 << ")";
}

::testing::AssertionResult same(const std::optional<RGB>& actual,
                                const std::optional<RGB>& expected)
{
    // Two empty optionals match; when only one is empty, the message tells whether the actual
    // colours had a border.
    if (!actual || !expected) {
        if (actual.has_value() == expected.has_value()) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << (actual ? "a border" : "no border");
    }
    return same(*actual, *expected);
}

// The fields are enabled, hovered and pressed, in the order the traces print them.
constexpr ControlState kRest{true, false, false};
constexpr ControlState kHover{true, true, false};
constexpr ControlState kPressed{true, true, true};
constexpr ControlState kPressedOff{true, false, true};  // pressed, pointer dragged away
constexpr ControlState kDisabled{false, false, false};
// Disabled yet hovered and pressed, to check that disabled alone decides the colours.
constexpr ControlState kDisabledUnderPointer{false, true, true};

TEST(ControlColors, StandardButtonInEveryStateAndAppearance)
{
    struct Case
    {
        bool dark;
        bool accent;
        ControlState state;
        RGB fill;
        RGB text;
        std::optional<RGB> border;
    };
    // In the plain rows, the hover border is the grey of the pressed fill, and disabled text takes
    // that grey as well. Accent rows never draw a border.
    const Case cases[] = {
        // Plain: 20 % toward the ink at rest, 40 % pressed; the border marks the pointer.
        {false, false, kRest, grey(194.4), RGB::black, std::nullopt},
        {false, false, kHover, grey(194.4), RGB::black, grey(145.8)},
        {false, false, kPressed, grey(145.8), RGB::black, grey(145.8)},
        {false, false, kPressedOff, grey(145.8), RGB::black, std::nullopt},
        {false, false, kDisabled, grey(194.4), grey(145.8), std::nullopt},
        {false, false, kDisabledUnderPointer, grey(194.4), grey(145.8), std::nullopt},
        {true, false, kRest, grey(75.8), RGB::white, std::nullopt},
        {true, false, kHover, grey(75.8), RGB::white, grey(120.6)},
        {true, false, kPressed, grey(120.6), RGB::white, grey(120.6)},
        {true, false, kDisabled, grey(75.8), grey(120.6), std::nullopt},
        // Accent: only the fill changes; disabled it is the plain grey.
        {false, true, kRest, theme::kAccent, RGB::white, std::nullopt},
        {false, true, kHover, theme::kAccentHover, RGB::white, std::nullopt},
        {false, true, kPressed, theme::kAccentPressed, RGB::white, std::nullopt},
        {false, true, kPressedOff, theme::kAccentPressed, RGB::white, std::nullopt},
        {false, true, kDisabledUnderPointer, grey(194.4), grey(145.8), std::nullopt},
        {true, true, kHover, theme::kAccentHover, RGB::white, std::nullopt},
        {true, true, kDisabled, grey(75.8), grey(120.6), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dark ? "dark" : "light") + (c.accent ? " accent" : " plain") +
                     " enabled=" + std::to_string(c.state.enabled) +
                     " hovered=" + std::to_string(c.state.hovered) +
                     " pressed=" + std::to_string(c.state.pressed));
        // No surface is given here, so the blend starts from the palette's own background.
        const ButtonColors colours =
            ControlColors::fluentButton(Palette{c.dark}, c.accent, std::nullopt, c.state);
        EXPECT_TRUE(same(colours.fill, c.fill));
        EXPECT_TRUE(same(colours.text, c.text));
        EXPECT_TRUE(same(colours.border, c.border));
    }
}

// On white, 255 × 0.8 = 204 at rest and 255 × 0.6 = 153 for the hover border. On a dark 43 the
// blend goes toward white: 43 + 212 × 0.4 = 127.8.
TEST(ControlColors, PlainButtonBlendsFromTheSurfaceItStandsOn)
{
    const Palette light{false};
    const ButtonColors rest = ControlColors::fluentButton(light, false, RGB::white, kRest);
    EXPECT_TRUE(same(rest.fill, grey(204)));
    const ButtonColors hover = ControlColors::fluentButton(light, false, RGB::white, kHover);
    EXPECT_TRUE(same(hover.border, grey(153)));
    const ButtonColors dark =
        ControlColors::fluentButton(Palette{true}, false, RGB::fromBytes(43, 43, 43), kPressed);
    EXPECT_TRUE(same(dark.fill, grey(43 + (255 - 43) * 0.4)));
    EXPECT_TRUE(same(dark.text, RGB::white));
}

TEST(ControlColors, SupportButtonIsYellowInEveryState)
{
    EXPECT_EQ(ControlColors::coffeeButtonFill(kRest), theme::kCoffee);
    EXPECT_EQ(ControlColors::coffeeButtonFill(kHover), theme::kCoffeeHover);
    EXPECT_EQ(ControlColors::coffeeButtonFill(kPressed), theme::kCoffeePressed);
    // Disabled keeps the rest colour.
    EXPECT_EQ(ControlColors::coffeeButtonFill(kDisabled), theme::kCoffee);
}

TEST(ControlColors, CheckboxBoxBorderAndLabel)
{
    struct Case
    {
        bool dark;
        bool on;
        ControlState state;
        RGB fill;
        RGB border;
        RGB label;
    };
    // Off in light, the greys blend white toward black: hover fill 229.5 = 255 × 0.9, border 102 =
    // 255 × 0.4, disabled border 178.5 = 255 × 0.7. Off in dark, they start at 43: hover fill 43 +
    // 212 × 0.1 = 64.2, border 43 + 212 × 0.6 = 170.2. On, fill and border share one colour, which
    // turns grey when disabled.
    const Case cases[] = {
        {false, true, kHover, theme::kAccentHover, theme::kAccentHover, RGB::black},
        {false, true, kRest, theme::kAccent, theme::kAccent, RGB::black},
        {false, true, kDisabled, grey(153), grey(153), grey(153)},
        {false, true, kDisabledUnderPointer, grey(153), grey(153), grey(153)},
        {false, false, kHover, grey(229.5), grey(102), RGB::black},
        {false, false, kRest, RGB::white, grey(102), RGB::black},
        {false, false, kDisabled, RGB::white, grey(178.5), grey(153)},
        {false, false, kDisabledUnderPointer, RGB::white, grey(178.5), grey(153)},
        {true, true, kRest, theme::kAccent, theme::kAccent, RGB::white},
        {true, true, kDisabled, grey(127.8), grey(127.8), grey(127.8)},
        {true, false, kHover, grey(64.2), grey(170.2), RGB::white},
        {true, false, kRest, grey(43), grey(170.2), RGB::white},
        {true, false, kDisabled, grey(43), grey(106.6), grey(127.8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dark ? "dark" : "light") + (c.on ? " on" : " off") +
                     " enabled=" + std::to_string(c.state.enabled) +
                     " hovered=" + std::to_string(c.state.hovered));
        const Palette palette{c.dark};
        const CheckboxColors colours = ControlColors::checkbox(palette, c.on, c.state);
        // checkboxFill must give the same fill as checkbox().
        EXPECT_TRUE(same(ControlColors::checkboxFill(palette, c.on, c.state), c.fill));
        EXPECT_TRUE(same(colours.fill, c.fill));
        EXPECT_TRUE(same(colours.border, c.border));
        EXPECT_TRUE(same(colours.label, c.label));
    }
}

TEST(ControlColors, TextFieldAndGlyph)
{
    const Palette light{false};
    const Palette dark{true};
    EXPECT_EQ(ControlColors::textFieldFill(light), RGB::white);
    EXPECT_EQ(ControlColors::textFieldFill(dark), RGB::fromBytes(29, 29, 29));
    // 153 is 255 × 0.6 and 127.8 is 43 + 212 × 0.4, the same greys as the disabled checkbox label.
    EXPECT_TRUE(same(ControlColors::textFieldBorder(light, false), grey(153)));
    EXPECT_TRUE(same(ControlColors::textFieldBorder(dark, false), grey(127.8)));
    // Focus gives the accent border in both palettes.
    EXPECT_EQ(ControlColors::textFieldBorder(light, true), theme::kAccent);
    EXPECT_EQ(ControlColors::textFieldBorder(dark, true), theme::kAccent);
    EXPECT_EQ(ControlColors::computerGlyph(true), theme::kGlyphActive);
    // Only the active glyph colour is fixed; the inactive one only has to differ from it.
    EXPECT_NE(ControlColors::computerGlyph(false), theme::kGlyphActive);
}

TEST(HintRule, NearestPreviewDecidesElseTheSwitch)
{
    using Previews = std::vector<std::optional<bool>>;
    struct Case
    {
        Previews previews;  // from the control outward
        bool switchOn;
        bool shows;
    };
    // The first level from the control that holds a value decides. When there are no levels or
    // every level is empty, the switch decides. So {true, false} shows even though the outer level
    // says no.
    const Case cases[] = {
        {{}, true, true},
        {{}, false, false},
        {{std::nullopt, std::nullopt}, true, true},
        {{std::nullopt, true}, false, true},
        {{std::nullopt, false}, true, false},
        {{false, true}, false, false},
        {{true, false}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "switch " << c.switchOn << ", " << c.previews.size() << " levels");
        EXPECT_EQ(hintShows(c.previews, c.switchOn), c.shows);
    }
}

}  // namespace
}  // namespace app
