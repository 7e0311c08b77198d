/*
 * Tracks the held modifier keys as a set of Mac key codes and works out the flags from that set on
 * each call, with kit::KeyMapper deciding which code carries which flag. apply, keepOnly and clear
 * change the set; flags, isHeld and thirdLevel only read it.
 */
#include "app/core/Viewer/Input/ModifierKeys.hpp"

#include "kit/Input/KeyMapper.hpp"
#include "kit/Input/MacKey.hpp"

namespace app {

using kit::MacKey;
using kit::Modifier;

std::optional<Modifier> ModifierKeys::flagOf(std::uint16_t macCode)
{
    return kit::KeyMapper::modifierOf(macCode);
}

bool ModifierKeys::isModifierKey(std::uint16_t macCode)
{
    return flagOf(macCode).has_value() || macCode == MacKey::kCapsLock ||
           macCode == MacKey::kFunction;
}

kit::ModifierFlags ModifierKeys::apply(std::uint16_t macCode, bool down, bool capsLock)
{
    // Only keys that carry a flag are recorded. Caps Lock, Fn and ordinary keys leave the set as
    // it is, but they still get the current flags back.
    if (flagOf(macCode)) {
        if (down) {
            m_held.insert(macCode);
        } else {
            m_held.erase(macCode);
        }
    }
    return flags(capsLock);
}

void ModifierKeys::keepOnly(kit::ModifierFlags held)
{
    for (auto it = m_held.begin(); it != m_held.end();) {
        const std::optional<Modifier> flag = flagOf(*it);
        if (flag && !held.contains(*flag)) {
            it = m_held.erase(it);
        } else {
            ++it;
        }
    }
}

kit::ModifierFlags ModifierKeys::flags(bool capsLock) const
{
    kit::ModifierFlags result;
    for (const std::uint16_t code : m_held) {
        if (const std::optional<Modifier> flag = flagOf(code)) {
            result.insert(*flag);
        }
    }
    if (capsLock) {
        result.insert(Modifier::capsLock);
    }
    return result;
}

bool ModifierKeys::thirdLevel() const { return m_held.contains(MacKey::kRightOption); }

}  // namespace app
