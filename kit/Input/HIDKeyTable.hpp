#pragma once

#include <cstddef>
#include <optional>
#include <unordered_map>

#include "kit/Input/WireKey.hpp"

namespace kit {

// USB HID keyboard usages (usage page 7) to the Windows keys the remote
// computer expects, for key input that arrives as usages (hardware keyboards
// and the key bar). Built once, on first use; read-only afterwards.
struct HIDKeyTable
{
    static constexpr WireKey kEnter{0x0D, 0x1C, false};
    static constexpr WireKey kBackspace{0x08, 0x0E, false};
    static constexpr WireKey kLeft{0x25, 0x4B, true};
    static constexpr WireKey kUp{0x26, 0x48, true};
    static constexpr WireKey kRight{0x27, 0x4D, true};
    static constexpr WireKey kDown{0x28, 0x50, true};
    static constexpr WireKey kHome{0x24, 0x47, true};
    static constexpr WireKey kEnd{0x23, 0x4F, true};
    static constexpr WireKey kPageUp{0x21, 0x49, true};
    static constexpr WireKey kPageDown{0x22, 0x51, true};

    static const std::unordered_map<int, WireKey>& entries();
    static std::size_t count() { return entries().size(); }

    // The key for `usage`, or nothing for a usage without one. With
    // `commandSendsControl` the Control and GUI keys trade places, so that the
    // key beside the space bar acts as Ctrl, as it does on a Mac keyboard.
    static std::optional<WireKey> wireKey(int usage, bool commandSendsControl);

    // The function key F`n` for n in 1...12, else nothing.
    static std::optional<WireKey> function(int n);
};

}  // namespace kit
