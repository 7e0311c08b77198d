#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace app {

// The keys of a PC keyboard as Linux numbers them (evdev key codes, the
// KEY_… values of linux/input-event-codes.h) to the Mac virtual key codes the
// kit's key tables use, by physical position: each key becomes the key at
// the same place on a Mac keyboard. Ctrl becomes Control, Super becomes
// Command, Alt the left Option and AltGr the right Option; the key beside the
// left Shift of an ISO keyboard is the ISO section key, so no ISO swap is
// needed afterwards. Print Screen, Scroll Lock and Pause sit where a Mac
// keyboard has F13, F14 and F15, and are sent as those, as a Mac does with a
// PC keyboard. Keys without a place on a Mac keyboard have no entry.
//
// A constant table; any thread may read it.
struct EvdevKeyTable
{
    EvdevKeyTable() = delete;

    struct Entry
    {
        std::uint16_t evdev = 0;
        std::uint16_t mac = 0;
    };

    // X11 key codes are the evdev codes plus this.
    static constexpr std::uint32_t kX11Offset = 8;

    static std::span<const Entry> entries();

    // The Mac key code of an evdev key code, or nothing for a key without one.
    static std::optional<std::uint16_t> macKeyCode(std::uint32_t evdev);
    // The same for an X11 key code (QKeyEvent::nativeScanCode() on X11).
    static std::optional<std::uint16_t> macKeyCodeOfX11(std::uint32_t x11KeyCode);
};

}  // namespace app
