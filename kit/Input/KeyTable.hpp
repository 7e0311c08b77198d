#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "kit/Input/WireKey.hpp"

namespace kit {

// Mac virtual key codes to the Windows keys the remote computer expects. The
// table is built once, on first use, and is read-only afterwards, so any
// thread may call it.
struct KeyTable
{
    static constexpr WireKey kLeftCtrl{0xA2, 0x1D, false};
    static constexpr WireKey kRightCtrl{0xA3, 0x1D, true};
    static constexpr WireKey kLeftShift{0xA0, 0x2A, false};
    static constexpr WireKey kRightShift{0xA1, 0x36, false};
    static constexpr WireKey kLeftAlt{0xA4, 0x38, false};
    static constexpr WireKey kRightAlt{0xA5, 0x38, true};
    static constexpr WireKey kLeftWin{0x5B, 0x5B, true};
    static constexpr WireKey kRightWin{0x5C, 0x5C, true};
    static constexpr WireKey kTab{0x09, 0x0F, false};
    static constexpr WireKey kEscape{0x1B, 0x01, false};
    static constexpr WireKey kDelete{0x2E, 0x53, true};
    static constexpr WireKey kCapsLock{0x14, 0x3A, false};
    static constexpr WireKey kPrintScreen{0x2C, 0x37, true};
    static constexpr WireKey kF4{0x73, 0x3E, false};
    static constexpr WireKey kKeyD{0x44, 0x20, false};
    static constexpr WireKey kKeyR{0x52, 0x13, false};

    // Every Mac key code that has a Windows key.
    static const std::unordered_map<std::uint16_t, WireKey>& entries();
    static std::size_t count() { return entries().size(); }

    // The key for `macKeyCode`, or nothing for a code without one. On an ISO
    // keyboard the section key (10) and the grave key (50) trade places, as
    // the Mac reports them swapped there.
    static std::optional<WireKey> wireKey(std::uint16_t macKeyCode, bool isISO);
};

}  // namespace kit
