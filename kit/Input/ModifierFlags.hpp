#pragma once

#include <cstdint>
#include <initializer_list>

namespace kit {

// One modifier of a key event, with its bit in ModifierFlags.
enum class Modifier : std::uint32_t
{
    capsLock = 1,
    shift = 2,
    control = 4,
    option = 8,
    command = 16,
};

// The viewer's own copy of a key event's modifiers, independent of the
// toolkit that delivered the event. Control is the Ctrl key and command the
// Super key of a PC keyboard.
class ModifierFlags
{
public:
    constexpr ModifierFlags() = default;
    constexpr ModifierFlags(std::initializer_list<Modifier> modifiers)
    {
        for (const Modifier modifier : modifiers) {
            insert(modifier);
        }
    }
    static constexpr ModifierFlags fromRaw(std::uint32_t rawValue)
    {
        ModifierFlags flags;
        flags.m_raw = rawValue;
        return flags;
    }

    constexpr std::uint32_t rawValue() const { return m_raw; }
    constexpr bool empty() const { return m_raw == 0; }
    constexpr bool contains(Modifier modifier) const { return (m_raw & bit(modifier)) != 0; }
    constexpr bool containsAll(ModifierFlags other) const
    {
        return (m_raw & other.m_raw) == other.m_raw;
    }
    constexpr bool containsAny(ModifierFlags other) const { return (m_raw & other.m_raw) != 0; }

    constexpr void insert(Modifier modifier) { m_raw |= bit(modifier); }
    constexpr void remove(Modifier modifier) { m_raw &= ~bit(modifier); }

    constexpr ModifierFlags operator|(ModifierFlags other) const
    {
        return fromRaw(m_raw | other.m_raw);
    }
    constexpr ModifierFlags operator&(ModifierFlags other) const
    {
        return fromRaw(m_raw & other.m_raw);
    }
    constexpr bool operator==(const ModifierFlags&) const = default;

private:
    static constexpr std::uint32_t bit(Modifier modifier)
    {
        return static_cast<std::uint32_t>(modifier);
    }

    std::uint32_t m_raw = 0;
};

}  // namespace kit
