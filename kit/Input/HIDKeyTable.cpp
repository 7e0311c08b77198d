/*
 * Maps HID keyboard usages to WireKeys through a fixed table of rows, copied once into a hash map
 * on the first call to entries(). wireKey() first applies the optional Control/GUI swap, which
 * answers from KeyTable constants without reading the table, then looks the usage up. function()
 * turns a function-key number into its usage and goes through wireKey() with the swap off.
 */
#include "kit/Input/HIDKeyTable.hpp"

#include <array>

#include "kit/Input/KeyTable.hpp"

namespace kit {
namespace {

// NOLINTNEXTLINE(readability-identifier-naming): one letter keeps the table's columns lined up.
constexpr bool E = true;

// One row of the table: a HID usage and the key sent for it.
struct Pair
{
    int usage = 0;
    WireKey key;
};

// The four usages whose keys trade places when Command sends Control.
constexpr int kLeftControl = 224;
constexpr int kLeftGui = 227;
constexpr int kRightControl = 228;
constexpr int kRightGui = 231;
// F`n` is usage 57 + n: F1 is 58 and F12 is 69, the first and last rows under Function keys.
constexpr int kUsageBeforeF1 = 57;

// clang-format off
constexpr std::array<Pair, 119> kPairs = {{
    // Letters.
    {4, {0x41, 0x1E, false}}, {5, {0x42, 0x30, false}}, {6, {0x43, 0x2E, false}},
    {7, {0x44, 0x20, false}}, {8, {0x45, 0x12, false}}, {9, {0x46, 0x21, false}},
    {10, {0x47, 0x22, false}}, {11, {0x48, 0x23, false}}, {12, {0x49, 0x17, false}},
    {13, {0x4A, 0x24, false}}, {14, {0x4B, 0x25, false}}, {15, {0x4C, 0x26, false}},
    {16, {0x4D, 0x32, false}}, {17, {0x4E, 0x31, false}}, {18, {0x4F, 0x18, false}},
    {19, {0x50, 0x19, false}}, {20, {0x51, 0x10, false}}, {21, {0x52, 0x13, false}},
    {22, {0x53, 0x1F, false}}, {23, {0x54, 0x14, false}}, {24, {0x55, 0x16, false}},
    {25, {0x56, 0x2F, false}}, {26, {0x57, 0x11, false}}, {27, {0x58, 0x2D, false}},
    {28, {0x59, 0x15, false}}, {29, {0x5A, 0x2C, false}},
    // Digits.
    {30, {0x31, 0x02, false}}, {31, {0x32, 0x03, false}}, {32, {0x33, 0x04, false}},
    {33, {0x34, 0x05, false}}, {34, {0x35, 0x06, false}}, {35, {0x36, 0x07, false}},
    {36, {0x37, 0x08, false}}, {37, {0x38, 0x09, false}}, {38, {0x39, 0x0A, false}},
    {39, {0x30, 0x0B, false}},
    // Main block.
    {40, {0x0D, 0x1C, false}}, {41, {0x1B, 0x01, false}}, {42, {0x08, 0x0E, false}},
    {43, {0x09, 0x0F, false}}, {44, {0x20, 0x39, false}}, {45, {0xBD, 0x0C, false}},
    {46, {0xBB, 0x0D, false}}, {47, {0xDB, 0x1A, false}}, {48, {0xDD, 0x1B, false}},
    {49, {0xDC, 0x2B, false}}, {50, {0xDC, 0x2B, false}}, {51, {0xBA, 0x27, false}},
    {52, {0xDE, 0x28, false}}, {53, {0xC0, 0x29, false}}, {54, {0xBC, 0x33, false}},
    {55, {0xBE, 0x34, false}}, {56, {0xBF, 0x35, false}}, {57, {0x14, 0x3A, false}},
    {100, {0xE2, 0x56, false}},
    // Function keys.
    {58, {0x70, 0x3B, false}}, {59, {0x71, 0x3C, false}}, {60, {0x72, 0x3D, false}},
    {61, {0x73, 0x3E, false}}, {62, {0x74, 0x3F, false}}, {63, {0x75, 0x40, false}},
    {64, {0x76, 0x41, false}}, {65, {0x77, 0x42, false}}, {66, {0x78, 0x43, false}},
    {67, {0x79, 0x44, false}}, {68, {0x7A, 0x57, false}}, {69, {0x7B, 0x58, false}},
    {104, {0x7C, 0x64, false}}, {105, {0x7D, 0x65, false}}, {106, {0x7E, 0x66, false}},
    {107, {0x7F, 0x67, false}}, {108, {0x80, 0x68, false}}, {109, {0x81, 0x69, false}},
    {110, {0x82, 0x6A, false}}, {111, {0x83, 0x6B, false}},
    // System and navigation.
    {70, {0x2C, 0x37, E}}, {71, {0x91, 0x46, false}}, {73, {0x2D, 0x52, E}},
    {74, {0x24, 0x47, E}}, {75, {0x21, 0x49, E}}, {76, {0x2E, 0x53, E}},
    {77, {0x23, 0x4F, E}}, {78, {0x22, 0x51, E}}, {79, {0x27, 0x4D, E}},
    {80, {0x25, 0x4B, E}}, {81, {0x28, 0x50, E}}, {82, {0x26, 0x48, E}},
    {101, {0x5D, 0x5D, E}},
    // Keypad.
    {83, {0x90, 0x45, E}}, {84, {0x6F, 0x35, E}}, {85, {0x6A, 0x37, false}},
    {86, {0x6D, 0x4A, false}}, {87, {0x6B, 0x4E, false}}, {88, {0x0D, 0x1C, E}},
    {89, {0x61, 0x4F, false}}, {90, {0x62, 0x50, false}}, {91, {0x63, 0x51, false}},
    {92, {0x64, 0x4B, false}}, {93, {0x65, 0x4C, false}}, {94, {0x66, 0x4D, false}},
    {95, {0x67, 0x47, false}}, {96, {0x68, 0x48, false}}, {97, {0x69, 0x49, false}},
    {98, {0x60, 0x52, false}}, {99, {0x6E, 0x53, false}}, {133, {0xC2, 0x7E, false}},
    // International.
    {135, {0xC1, 0x73, false}}, {137, {0xDC, 0x7D, false}},
    // Modifiers.
    {224, {0xA2, 0x1D, false}}, {225, {0xA0, 0x2A, false}}, {226, {0xA4, 0x38, false}},
    {227, {0x5B, 0x5B, E}}, {228, {0xA3, 0x1D, E}}, {229, {0xA1, 0x36, false}},
    {230, {0xA5, 0x38, E}}, {231, {0x5C, 0x5C, E}},
    // Media.
    {127, {0xAD, 0x20, E}}, {128, {0xAF, 0x30, E}}, {129, {0xAE, 0x2E, E}},
}};
// clang-format on

}  // namespace

// The lambda runs the first time through; a static local is initialized once even when several
// threads call together, and the map is never changed afterwards.
const std::unordered_map<int, WireKey>& HIDKeyTable::entries()
{
    static const std::unordered_map<int, WireKey> table = [] {
        std::unordered_map<int, WireKey> map;
        // Each usage appears in one row only, so emplace never meets a duplicate; two usages may
        // still share a key, as 49 and 50 do. The 119 in kPairs' type must match the row count,
        // since missing rows would be default Pairs that add usage 0.
        for (const Pair& pair : kPairs) {
            map.emplace(pair.usage, pair.key);
        }
        return map;
    }();
    return table;
}

// With the swap, left Control gives the left Windows key and left GUI gives left Ctrl, and
// likewise on the right; the table rows for these four usages are then never read.
std::optional<WireKey> HIDKeyTable::wireKey(int usage, bool commandSendsControl)
{
    if (commandSendsControl) {
        switch (usage) {
            case kLeftControl:
                return KeyTable::kLeftWin;
            case kLeftGui:
                return KeyTable::kLeftCtrl;
            case kRightControl:
                return KeyTable::kRightWin;
            case kRightGui:
                return KeyTable::kRightCtrl;
            default:
                break;
        }
    }
    const auto& table = entries();
    const auto found = table.find(usage);
    // Usages with no row, such as 72 or anything above 231, give nothing.
    if (found == table.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<WireKey> HIDKeyTable::function(int n)
{
    // Checking the bounds first keeps 57 + n inside the function-key rows; without it, 0 would
    // give usage 57 from the main block and 13 would give usage 70.
    if (n < 1 || n > 12) {
        return std::nullopt;
    }
    return wireKey(kUsageBeforeF1 + n, false);
}

}  // namespace kit
