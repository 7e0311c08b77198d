/*
 * Each combo has a fixed array of keys in static storage, so keys() can hand out spans that never
 * dangle. messages() expands those spans into key-downs and key-ups through chord().
 */
#include "kit/Input/KeyCombo.hpp"

#include "kit/Input/KeyTable.hpp"

namespace kit {
namespace {

using T = KeyTable;

constexpr std::array<WireKey, 1> kWindowsKey = {T::kLeftWin};
constexpr std::array<WireKey, 2> kAltTab = {T::kLeftAlt, T::kTab};
constexpr std::array<WireKey, 3> kCtrlAltDel = {T::kLeftCtrl, T::kLeftAlt, T::kDelete};
constexpr std::array<WireKey, 3> kCtrlShiftEsc = {T::kLeftCtrl, T::kLeftShift, T::kEscape};
constexpr std::array<WireKey, 2> kWinD = {T::kLeftWin, T::kKeyD};
constexpr std::array<WireKey, 2> kWinR = {T::kLeftWin, T::kKeyR};
constexpr std::array<WireKey, 2> kAltF4 = {T::kLeftAlt, T::kF4};
constexpr std::array<WireKey, 1> kPrintScreen = {T::kPrintScreen};

}  // namespace

std::string_view title(KeyCombo combo)
{
    switch (combo) {
        case KeyCombo::windowsKey:
            return "Windows key";
        case KeyCombo::altTab:
            return "Alt+Tab";
        case KeyCombo::ctrlAltDel:
            return "Ctrl+Alt+Del";
        case KeyCombo::ctrlShiftEsc:
            return "Ctrl+Shift+Esc (Task Manager)";
        case KeyCombo::winD:
            return "Win+D (show desktop)";
        case KeyCombo::winR:
            return "Win+R (Run)";
        case KeyCombo::altF4:
            return "Alt+F4";
        case KeyCombo::printScreen:
            return "Print Screen";
    }
    // Reached only for a value outside the enumerators, which gets an empty title.
    return {};
}

std::span<const WireKey> keys(KeyCombo combo)
{
    switch (combo) {
        case KeyCombo::windowsKey:
            return kWindowsKey;
        case KeyCombo::altTab:
            return kAltTab;
        case KeyCombo::ctrlAltDel:
            return kCtrlAltDel;
        case KeyCombo::ctrlShiftEsc:
            return kCtrlShiftEsc;
        case KeyCombo::winD:
            return kWinD;
        case KeyCombo::winR:
            return kWinR;
        case KeyCombo::altF4:
            return kAltF4;
        case KeyCombo::printScreen:
            return kPrintScreen;
    }
    // Likewise an empty span, which chord() turns into no records.
    return {};
}

std::vector<Key> messages(KeyCombo combo) { return chord(keys(combo)); }

std::vector<Key> chord(std::span<const WireKey> list)
{
    std::vector<Key> result;
    // One key-down and one key-up per key.
    result.reserve(list.size() * 2);
    for (const WireKey& key : list) {
        // message(false) is the key-down and message(true) the key-up, as in KeyMapper's down()
        // and up().
        result.push_back(key.message(false));
    }
    // A reversed range view is not accepted by every compiler the build uses.
    // NOLINTNEXTLINE(modernize-loop-convert)
    for (auto key = list.rbegin(); key != list.rend(); ++key) {
        // The last key goes up first: Ctrl+Alt+Del gives Ctrl, Alt and Del down, then Del, Alt and
        // Ctrl up, six records in all; an empty list gives none.
        result.push_back(key->message(true));
    }
    return result;
}

}  // namespace kit
