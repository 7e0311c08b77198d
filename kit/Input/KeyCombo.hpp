#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "kit/Input/WireKey.hpp"
#include "kit/Messages/Key.hpp"

namespace kit {

// The key combinations the viewer window offers in its Keys menu, in menu
// order. Each is sent as the key-downs of its keys in order, then their
// key-ups in reverse order.
enum class KeyCombo
{
    windowsKey,
    altTab,
    ctrlAltDel,
    ctrlShiftEsc,
    winD,
    winR,
    altF4,
    printScreen,
};

inline constexpr std::array<KeyCombo, 8> kAllKeyCombos = {
    KeyCombo::windowsKey, KeyCombo::altTab, KeyCombo::ctrlAltDel, KeyCombo::ctrlShiftEsc,
    KeyCombo::winD,       KeyCombo::winR,   KeyCombo::altF4,      KeyCombo::printScreen,
};

// The menu title, such as "Ctrl+Alt+Del".
std::string_view title(KeyCombo combo);
// The keys in the order they go down.
std::span<const WireKey> keys(KeyCombo combo);
// The Key records to send, downs then ups.
std::vector<Key> messages(KeyCombo combo);
// The Key records that press the keys of `list` together: their key-downs in
// order, then their key-ups in reverse order.
std::vector<Key> chord(std::span<const WireKey> list);

}  // namespace kit
