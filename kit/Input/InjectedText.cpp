/*
 * The static text() decides between text and key through a chain of tests, any of which can
 * refuse. keyDown() and keyUp() add the set of codes typed as text and whether the last key-down
 * came from a dead key.
 */
#include "kit/Input/InjectedText.hpp"

#include "kit/Input/KeyMapper.hpp"
#include "kit/Input/KeyText.hpp"

namespace kit {
namespace {

// Control characters, DEL, and the private-use range that keyboards use for
// the characters of function and arrow keys.
bool isKeyCharacter(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0xF700 && c <= 0xF8FF); }

}  // namespace

std::optional<std::string> InjectedText::text(std::uint16_t code,
                                              const std::optional<std::string>& characters,
                                              ModifierFlags modifiers, bool posted,
                                              bool afterDeadKey, const LayoutText& types)
{
    // Keys the user typed, keys without characters, and the key after a dead key always go as
    // keys.
    if (!characters || !posted || afterDeadKey) {
        return std::nullopt;
    }
    if (modifiers.containsAny({Modifier::control, Modifier::command})) {
        return std::nullopt;
    }
    // Empty characters come from a dead key, and always-keys are never text.
    if (characters->empty() || KeyMapper::alwaysKeys().contains(code)) {
        return std::nullopt;
    }
    if (KeyText::anyScalar(*characters, isKeyCharacter)) {
        return std::nullopt;
    }
    const std::optional<std::string> layout = types ? types() : std::nullopt;
    // The layout is asked last; when it gives the same characters, the key itself produces them
    // and goes as a key.
    if (!layout || *layout == *characters) {
        return std::nullopt;
    }
    return characters;
}

std::optional<std::string> InjectedText::keyDown(std::uint16_t code,
                                                 const std::optional<std::string>& characters,
                                                 ModifierFlags modifiers, bool posted,
                                                 const LayoutText& types)
{
    std::optional<std::string> typed =
        text(code, characters, modifiers, posted, m_afterDeadKey, types);
    if (typed) {
        m_typed.insert(code);
        m_afterDeadKey = false;
    } else {
        m_typed.erase(code);
        // Only an untyped key-down with empty characters marks the next key-down as following a
        // dead key; any other key-down clears the mark.
        m_afterDeadKey = characters && characters->empty();
    }
    return typed;
}

bool InjectedText::keyUp(std::uint16_t code, bool posted)
{
    if (!posted) {
        return false;
    }
    // An unposted key-up never matches, even for a code in the set.
    return m_typed.erase(code) > 0;
}

}  // namespace kit
