/*
 * Checks the two key tables that turn keyboard codes into wire keys, each a virtual-key value, a
 * scan code and an extended flag: KeyTable from Mac key codes and HIDKeyTable from HID usages.
 * Table-driven tests call each lookup once per case, under a trace that names the inputs, and
 * expect std::nullopt for codes with no wire key. The Mac table is run with and without the ISO
 * flag and the HID table with and without the Control/Command swap. HIDKeyTable::function is
 * checked over 1 to 12 and beyond.
 */
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Input/HIDKeyTable.hpp"
#include "kit/Input/KeyTable.hpp"
#include "kit/Input/MacKey.hpp"

namespace kit {

// Google Test finds this overload by argument-dependent lookup, so it must sit in namespace kit
// rather than the anonymous one. Failures then print the virtual-key and scan values in hex, with
// E for an extended key.
void PrintTo(const WireKey& key, std::ostream* os)
{
    *os << std::hex << key.vk << "/" << key.scan << (key.extended ? " E" : "");
}

namespace {

// Written in the extended column of the cases so that extended keys stand out from plain false.
constexpr bool E = true;

struct MacCase
{
    std::uint16_t code;
    bool isISO;
    std::optional<WireKey> expected;
};

TEST(KeyTable, HoldsEachCodeOnce)
{
    // The list has 116 pairs; a code written twice would shrink the table.
    EXPECT_EQ(KeyTable::count(), 116u);
    // The HID table is expected to hold 119 entries, three more than the Mac one.
    EXPECT_EQ(HIDKeyTable::count(), 119u);
}

TEST(KeyTable, LooksUpOneKeyOfEachGroupAndTheIsoSwap)
{
    // Only codes 10 and 50 change with the ISO flag, each taking the other's wire key; code 0
    // stays A either way.
    const std::vector<MacCase> cases = {
        {0, false, WireKey{0x41, 0x1E, false}},   // A
        {29, false, WireKey{0x30, 0x0B, false}},  // 0
        {51, false, WireKey{0x08, 0x0E, false}},  // Delete (backspace)
        {55, false, KeyTable::kLeftWin},          // Command
        {62, false, KeyTable::kRightCtrl},        // Right Control
        {90, false, WireKey{0x83, 0x6B, false}},  // F20
        {76, false, WireKey{0x0D, 0x1C, E}},      // Keypad Enter
        {36, false, WireKey{0x0D, 0x1C, false}},  // Return
        {95, false, WireKey{0xC2, 0x7E, false}},  // JIS Keypad Comma
        {117, false, KeyTable::kDelete},          // Forward Delete
        {126, false, WireKey{0x26, 0x48, E}},     // Up Arrow
        {74, false, WireKey{0xAD, 0x20, E}},      // Mute
        {93, false, WireKey{0xDC, 0x7D, false}},  // JIS Yen
        {10, false, WireKey{0xE2, 0x56, false}},  // ISO Section, ANSI keyboard
        {50, false, WireKey{0xC0, 0x29, false}},  // Grave, ANSI keyboard
        {10, true, WireKey{0xC0, 0x29, false}},   // swapped on ISO keyboards
        {50, true, WireKey{0xE2, 0x56, false}},
        {0, true, WireKey{0x41, 0x1E, false}},     // other codes stay put
        {MacKey::kFunction, false, std::nullopt},  // Function
        {81, false, std::nullopt},                 // Keypad Equals
        {127, false, std::nullopt},
        {0xFFFF, true, std::nullopt},
    };
    for (const MacCase& c : cases) {
        // Without the trace, a failure inside the loop would not say which case it came from.
        SCOPED_TRACE(testing::Message() << "code " << c.code << " iso " << c.isISO);
        EXPECT_EQ(KeyTable::wireKey(c.code, c.isISO), c.expected);
    }
}

// The usage is an int so that negative values such as -1 can be passed.
struct HidCase
{
    int usage;
    bool commandSendsControl;
    std::optional<WireKey> expected;
};

TEST(HIDKeyTable, LooksUpOneKeyOfEachGroupAndTheControlGuiSwap)
{
    // With commandSendsControl, usages 224 and 227 trade wire keys, as do 228 and 231, while Alt
    // at 226 keeps its own.
    const std::vector<HidCase> cases = {
        {4, false, WireKey{0x41, 0x1E, false}},    // A
        {39, false, WireKey{0x30, 0x0B, false}},   // 0
        {49, false, WireKey{0xDC, 0x2B, false}},   // Backslash
        {50, false, WireKey{0xDC, 0x2B, false}},   // Non-US Hash: the same key
        {111, false, WireKey{0x83, 0x6B, false}},  // F20
        {70, false, KeyTable::kPrintScreen},
        {81, false, HIDKeyTable::kDown},
        {133, false, WireKey{0xC2, 0x7E, false}},  // Keypad Comma
        {137, false, WireKey{0xDC, 0x7D, false}},  // International3
        {129, false, WireKey{0xAE, 0x2E, E}},      // Volume Down
        {224, false, KeyTable::kLeftCtrl},
        {227, false, KeyTable::kLeftWin},
        {228, false, KeyTable::kRightCtrl},
        {231, false, KeyTable::kRightWin},
        {224, true, KeyTable::kLeftWin},
        {227, true, KeyTable::kLeftCtrl},
        {228, true, KeyTable::kRightWin},
        {231, true, KeyTable::kRightCtrl},
        {226, true, KeyTable::kLeftAlt},  // Alt is not swapped
        {72, false, std::nullopt},        // Pause
        {0, true, std::nullopt},
        {-1, false, std::nullopt},
    };
    for (const HidCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "usage " << c.usage << " swap " << c.commandSendsControl);
        EXPECT_EQ(HIDKeyTable::wireKey(c.usage, c.commandSendsControl), c.expected);
    }
}

TEST(HIDKeyTable, FunctionKeysOneToTwelve)
{
    EXPECT_EQ(HIDKeyTable::function(0), std::nullopt);
    EXPECT_EQ(HIDKeyTable::function(13), std::nullopt);
    EXPECT_EQ(HIDKeyTable::function(-5), std::nullopt);
    // The braced value is wrapped in parentheses because its commas would otherwise split the
    // macro's arguments.
    EXPECT_EQ(HIDKeyTable::function(1), (WireKey{0x70, 0x3B, false}));
    EXPECT_EQ(HIDKeyTable::function(4), KeyTable::kF4);
    EXPECT_EQ(HIDKeyTable::function(12), (WireKey{0x7B, 0x58, false}));
}

}  // namespace
}  // namespace kit
