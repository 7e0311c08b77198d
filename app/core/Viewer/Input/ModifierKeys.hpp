#pragma once

#include <cstdint>
#include <optional>
#include <set>

#include "kit/Input/ModifierFlags.hpp"

namespace app {

// The modifier keys held down, as the view has seen them, and the modifier
// flags that follow from them. The flags of a key event are those after it,
// taken from the keys themselves, so releasing one Shift while the other is
// still down leaves Shift held. Caps Lock is a state of the keyboard, not a
// held key: the caller passes it in.
//
// Keys are Mac key codes (EvdevKeyTable). A value kept by the view; main
// thread only.
class ModifierKeys
{
public:
    // Whether the key is one of the modifier keys (Shift, Control, Option,
    // Command, on either side, Caps Lock and Fn).
    static bool isModifierKey(std::uint16_t macCode);
    // The flag a modifier key holds down; nothing for Caps Lock and the rest.
    static std::optional<kit::Modifier> flagOf(std::uint16_t macCode);

    // Records a key-down or key-up of any key and returns the flags after it.
    kit::ModifierFlags apply(std::uint16_t macCode, bool down, bool capsLock);

    // Forgets held keys whose flag is not in `held`: they were let go while
    // the view did not see it (another window had the keyboard). `held` are
    // the modifiers the system reports as held before an event.
    void keepOnly(kit::ModifierFlags held);
    void clear() { m_held.clear(); }

    kit::ModifierFlags flags(bool capsLock) const;
    bool isHeld(std::uint16_t macCode) const { return m_held.contains(macCode); }
    // Whether the right Option key (AltGr) is down: it selects the third
    // level of the layout, which the left Option (Alt) never does.
    bool thirdLevel() const;

private:
    std::set<std::uint16_t> m_held;
};

}  // namespace app
