/*
 * Checks the table that maps Linux evdev key codes to Mac key codes. No code may appear twice on
 * either side, and every Mac code in kit::KeyTable must be reached. Sample keys must map to the
 * same Mac code whether given as evdev codes or as X11 codes offset by kX11Offset, and must then
 * give the expected WireKey from kit::KeyTable::wireKey. Codes with no row must give no result.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "kit/Input/KeyTable.hpp"

#include "app/core/Viewer/Input/EvdevKeyTable.hpp"

namespace app {
namespace {

using kit::WireKey;

// set::insert returns false in .second for a code already seen, so each repeat fails once and the
// message names the offending code.
TEST(EvdevKeyTable, NoLinuxKeyAndNoMacKeyTwice)
{
    std::set<std::uint16_t> evdev;
    std::set<std::uint16_t> mac;
    for (const auto& entry : EvdevKeyTable::entries()) {
        EXPECT_TRUE(evdev.insert(entry.evdev).second) << "evdev " << entry.evdev;
        EXPECT_TRUE(mac.insert(entry.mac).second) << "mac " << entry.mac;
    }
}

// Every key the kit can send to the remote computer has a key on a PC
// keyboard that reaches it.
TEST(EvdevKeyTable, EveryRemoteKeyHasALinuxKey)
{
    // Collects every Mac code the evdev table can produce, so the loop below can check each kit
    // key against it.
    std::set<std::uint16_t> reached;
    for (const auto& entry : EvdevKeyTable::entries()) {
        reached.insert(entry.mac);
    }
    for (const auto& [mac, key] : kit::KeyTable::entries()) {
        EXPECT_TRUE(reached.contains(mac)) << "mac " << mac;
    }
}

// One row per group of keys, through the kit's table to the key the remote
// computer gets, with no ISO swap: evdev names keys by where they are.
TEST(EvdevKeyTable, KeysReachTheRemoteKeyAtTheSamePlace)
{
    constexpr bool E = true;
    struct Case
    {
        const char* name;
        std::uint16_t evdev;
        std::uint16_t mac;
        WireKey remote;
    };
    // Each row pins one evdev code, the Mac code it must map to, and the WireKey the kit then
    // builds for that Mac code.
    const Case cases[] = {
        {"A", 30, 0, {0x41, 0x1E, false}},
        {"Q", 16, 12, {0x51, 0x10, false}},
        {"M", 50, 46, {0x4D, 0x32, false}},
        {"1", 2, 18, {0x31, 0x02, false}},
        {"0", 11, 29, {0x30, 0x0B, false}},
        {"Return", 28, 36, {0x0D, 0x1C, false}},
        {"Backspace", 14, 51, {0x08, 0x0E, false}},
        {"grave, left of 1", 41, 50, {0xC0, 0x29, false}},
        {"ISO key beside left Shift", 86, 10, {0xE2, 0x56, false}},
        {"left Ctrl", 29, 59, {0xA2, 0x1D, false}},
        {"right Ctrl", 97, 62, {0xA3, 0x1D, E}},
        {"left Alt", 56, 58, {0xA4, 0x38, false}},
        {"AltGr", 100, 61, {0xA5, 0x38, E}},
        {"left Super", 125, 55, {0x5B, 0x5B, E}},
        {"right Super", 126, 54, {0x5C, 0x5C, E}},
        {"left Shift", 42, 56, {0xA0, 0x2A, false}},
        {"right Shift", 54, 60, {0xA1, 0x36, false}},
        {"Caps Lock", 58, 57, {0x14, 0x3A, false}},
        {"F1", 59, 122, {0x70, 0x3B, false}},
        {"F12", 88, 111, {0x7B, 0x58, false}},
        {"Print Screen as F13", 99, 105, {0x7C, 0x64, false}},
        {"F20", 190, 90, {0x83, 0x6B, false}},
        {"keypad 0", 82, 82, {0x60, 0x52, false}},
        {"keypad Enter", 96, 76, {0x0D, 0x1C, E}},
        {"Num Lock", 69, 71, {0x90, 0x45, E}},
        {"Insert", 110, 114, {0x2D, 0x52, E}},
        {"Delete", 111, 117, {0x2E, 0x53, E}},
        {"Up", 103, 126, {0x26, 0x48, E}},
        {"Menu", 127, 110, {0x5D, 0x5D, E}},
        {"Mute", 113, 74, {0xAD, 0x20, E}},
        {"Yen", 124, 93, {0xDC, 0x7D, false}},
    };
    for (const Case& c : cases) {
        // Any failure in this iteration carries the row's name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EvdevKeyTable::macKeyCode(c.evdev), c.mac);
        // The same key given as an X11 keycode, the evdev code plus kX11Offset, must land on the
        // same Mac code.
        EXPECT_EQ(EvdevKeyTable::macKeyCodeOfX11(c.evdev + EvdevKeyTable::kX11Offset), c.mac);
        EXPECT_EQ(kit::KeyTable::wireKey(c.mac, false), c.remote);
    }
}

// Codes with no row make both lookups return an empty result, tested here as false.
TEST(EvdevKeyTable, KeysWithoutAPlaceHaveNoCode)
{
    EXPECT_FALSE(EvdevKeyTable::macKeyCode(0));      // KEY_RESERVED
    EXPECT_FALSE(EvdevKeyTable::macKeyCode(183));    // KEY_F13: Print Screen has its place
    EXPECT_FALSE(EvdevKeyTable::macKeyCode(0x2FF));  // beyond the keys
    EXPECT_FALSE(EvdevKeyTable::macKeyCodeOfX11(7));
    EXPECT_FALSE(EvdevKeyTable::macKeyCodeOfX11(0));
}

}  // namespace
}  // namespace app
