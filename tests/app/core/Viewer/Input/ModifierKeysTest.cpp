/*
 * Feeds ModifierKeys scripted key events and checks the flags it reports. apply(code, down,
 * capsLock) records a key going down or up and returns flags built from the modifier keys still
 * held, with Caps Lock taken from its third argument. flags(capsLock) reads the same state without
 * an event. keepOnly prunes held keys against flags reported from outside, thirdLevel follows the
 * right Option key alone, and the static isModifierKey classifies codes.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Input/MacKey.hpp"

#include "app/core/Viewer/Input/ModifierKeys.hpp"

namespace app {
namespace {

using kit::MacKey;
using kit::Modifier;
using kit::ModifierFlags;

// A key that is not a modifier, used to check that ordinary keys leave the flags alone.
constexpr std::uint16_t kKeyA = 0;

// One scripted event: the key code, whether it goes down, and the flags apply must return right
// after it.
struct Step
{
    std::uint16_t code;
    bool down;
    ModifierFlags after;
};

// The flags after each event come from the keys held, not from a bit per
// modifier: letting go of one of two keys of a kind leaves the modifier held.
TEST(ModifierKeys, FlagsAfterEachEventFollowTheKeysHeld)
{
    const ModifierFlags none;
    const ModifierFlags shift{Modifier::shift};
    struct Script
    {
        const char* name;
        std::vector<Step> steps;
    };
    const Script scripts[] = {
        {"both Shift keys",
         {{MacKey::kShift, true, shift},
          {MacKey::kRightShift, true, shift},
          {MacKey::kShift, false, shift},
          {MacKey::kRightShift, false, none}}},
        {"Ctrl, Alt, Super",
         {{MacKey::kControl, true, {Modifier::control}},
          {MacKey::kOption, true, {Modifier::control, Modifier::option}},
          {MacKey::kCommand, true, {Modifier::control, Modifier::option, Modifier::command}},
          {MacKey::kControl, false, {Modifier::option, Modifier::command}},
          {MacKey::kOption, false, {Modifier::command}},
          {MacKey::kCommand, false, none}}},
        {"Alt and AltGr are both Option",
         {{MacKey::kOption, true, {Modifier::option}},
          {MacKey::kRightOption, true, {Modifier::option}},
          {MacKey::kRightOption, false, {Modifier::option}},
          {MacKey::kOption, false, none}}},
        {"other keys change nothing",
         {{MacKey::kRightControl, true, {Modifier::control}},
          {kKeyA, true, {Modifier::control}},
          {kKeyA, false, {Modifier::control}},
          {MacKey::kRightControl, false, none}}},
        {"a key-up of a key never seen down",
         {{MacKey::kShift, false, none}, {MacKey::kRightCommand, false, none}}},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        // A fresh object per script, so keys still held at the end of one script cannot leak into
        // the next.
        ModifierKeys keys;
        for (std::size_t i = 0; i < script.steps.size(); ++i) {
            const Step& step = script.steps[i];
            // Caps Lock is passed as off, so the expected flags come from held keys only; the step
            // index in the message locates a failing event.
            EXPECT_EQ(keys.apply(step.code, step.down, false), step.after) << "step " << i;
        }
    }
}

TEST(ModifierKeys, CapsLockIsTheKeyboardsState)
{
    ModifierKeys keys;
    // Caps Lock appears here only because this call passes true; flags(false) afterwards shows
    // Shift alone, so Caps Lock is not kept between calls.
    EXPECT_EQ(keys.apply(MacKey::kShift, true, true),
              (ModifierFlags{Modifier::shift, Modifier::capsLock}));
    EXPECT_EQ(keys.flags(false), ModifierFlags{Modifier::shift});
}

TEST(ModifierKeys, OnlyAltGrSelectsTheThirdLevel)
{
    ModifierKeys keys;
    // Left Option sets the option flag but not the third level. Right Option does, and releasing
    // it clears the third level even while left Option stays down.
    keys.apply(MacKey::kOption, true, false);
    EXPECT_FALSE(keys.thirdLevel());
    keys.apply(MacKey::kRightOption, true, false);
    EXPECT_TRUE(keys.thirdLevel());
    keys.apply(MacKey::kRightOption, false, false);
    EXPECT_FALSE(keys.thirdLevel());
}

// Keys let go while another window had the keyboard are dropped once the
// system says their modifier is no longer held.
TEST(ModifierKeys, KeysLetGoUnseenAreDropped)
{
    ModifierKeys keys;
    keys.apply(MacKey::kShift, true, false);
    keys.apply(MacKey::kControl, true, false);
    keys.apply(MacKey::kRightControl, true, false);
    // Only Shift is reported held, so both Control keys are dropped from the held set, not just
    // the control flag.
    keys.keepOnly(ModifierFlags{Modifier::shift});
    EXPECT_EQ(keys.flags(false), ModifierFlags{Modifier::shift});
    EXPECT_FALSE(keys.isHeld(MacKey::kControl));
    EXPECT_FALSE(keys.isHeld(MacKey::kRightControl));
}

TEST(ModifierKeys, ModifierKeysAreTheModifiersCapsLockAndFn)
{
    // Every code from 54 through 63 inclusive must count as a modifier key.
    for (std::uint16_t code = 54; code <= 63; ++code) {
        EXPECT_TRUE(ModifierKeys::isModifierKey(code)) << code;
    }
    EXPECT_FALSE(ModifierKeys::isModifierKey(kKeyA));
    EXPECT_FALSE(ModifierKeys::isModifierKey(MacKey::kSpace));
    // The largest 16-bit code must also be rejected.
    EXPECT_FALSE(ModifierKeys::isModifierKey(0xFFFF));
}

}  // namespace
}  // namespace app
