#include "app/core/Viewer/Input/EvdevKeyTable.hpp"

#include <array>

namespace app {
namespace {

using Entry = EvdevKeyTable::Entry;

// clang-format off
constexpr std::array<Entry, 117> kEntries = {{
    // Letters (KEY_Q … KEY_M).
    {16, 12}, {17, 13}, {18, 14}, {19, 15}, {20, 17}, {21, 16}, {22, 32}, {23, 34}, {24, 31},
    {25, 35}, {30, 0}, {31, 1}, {32, 2}, {33, 3}, {34, 5}, {35, 4}, {36, 38}, {37, 40}, {38, 37},
    {44, 6}, {45, 7}, {46, 8}, {47, 9}, {48, 11}, {49, 45}, {50, 46},
    // Digits 1 … 9, 0.
    {2, 18}, {3, 19}, {4, 20}, {5, 21}, {6, 23}, {7, 22}, {8, 26}, {9, 28}, {10, 25}, {11, 29},
    // Main block: Escape, - =, Backspace, Tab, [ ], Return, ; ', `, \, , . /, Space, and the
    // ISO key beside the left Shift (KEY_102ND).
    {1, 53}, {12, 27}, {13, 24}, {14, 51}, {15, 48}, {26, 33}, {27, 30}, {28, 36}, {39, 41},
    {40, 39}, {41, 50}, {43, 42}, {51, 43}, {52, 47}, {53, 44}, {57, 49}, {86, 10},
    // Modifiers: left Ctrl, left Shift, right Shift, left Alt, Caps Lock, right Ctrl, AltGr,
    // left Super, right Super.
    {29, 59}, {42, 56}, {54, 60}, {56, 58}, {58, 57}, {97, 62}, {100, 61}, {125, 55}, {126, 54},
    // F1 … F12, then Print Screen, Scroll Lock and Pause as F13 … F15, then F16 … F20.
    {59, 122}, {60, 120}, {61, 99}, {62, 118}, {63, 96}, {64, 97}, {65, 98}, {66, 100},
    {67, 101}, {68, 109}, {87, 103}, {88, 111}, {99, 105}, {70, 107}, {119, 113}, {186, 106},
    {187, 64}, {188, 79}, {189, 80}, {190, 90},
    // Keypad: Num Lock (the Mac's Clear), / * - +, Enter, . and =, the digits, and the comma.
    {69, 71}, {98, 75}, {55, 67}, {74, 78}, {78, 69}, {96, 76}, {83, 65}, {117, 81}, {82, 82},
    {79, 83}, {80, 84}, {81, 85}, {75, 86}, {76, 87}, {77, 88}, {71, 89}, {72, 91}, {73, 92},
    {121, 95},
    // Navigation: Menu, Insert (the Mac's Help), Delete, Home, End, Page Up, Page Down, arrows.
    {127, 110}, {110, 114}, {111, 117}, {102, 115}, {107, 119}, {104, 116}, {109, 121},
    {103, 126}, {108, 125}, {105, 123}, {106, 124},
    // Volume: mute, down, up. Japanese keys: Ro (the Mac's underscore) and Yen.
    {113, 74}, {114, 73}, {115, 72}, {89, 94}, {124, 93},
}};
// clang-format on

}  // namespace

std::span<const Entry> EvdevKeyTable::entries() { return kEntries; }

std::optional<std::uint16_t> EvdevKeyTable::macKeyCode(std::uint32_t evdev)
{
    // A direct table over the evdev range the entries use.
    static const std::array<std::int32_t, 256> byEvdev = [] {
        std::array<std::int32_t, 256> table{};
        table.fill(-1);
        for (const Entry& entry : kEntries) {
            table[entry.evdev] = entry.mac;
        }
        return table;
    }();
    if (evdev >= byEvdev.size() || byEvdev[evdev] < 0) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(byEvdev[evdev]);
}

std::optional<std::uint16_t> EvdevKeyTable::macKeyCodeOfX11(std::uint32_t x11KeyCode)
{
    if (x11KeyCode < kX11Offset) {
        return std::nullopt;
    }
    return macKeyCode(x11KeyCode - kX11Offset);
}

}  // namespace app
