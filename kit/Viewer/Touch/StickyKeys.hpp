#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "kit/Input/KeyOutput.hpp"
#include "kit/Input/WireKey.hpp"

namespace kit {

// A latch of the modifiers Ctrl, Alt, Shift and Windows for key input that
// has no modifier keys of its own (an on-screen keyboard, a key bar). The
// user toggles modifiers one by one; they apply to the next key or the first
// character of the next text only, and then the latch is empty. Every key it
// presses is released within the same output, so nothing stays down on the
// remote computer whatever the owner does next.
//
// Texts are UTF-8 and are taken apart into user-perceived characters.
// A plain value; its owner calls it from one thread.
class StickyKeys
{
public:
    enum class Modifier
    {
        ctrl,
        alt,
        shift,
        win,
    };
    static constexpr std::array<Modifier, 4> kAllModifiers = {Modifier::ctrl, Modifier::alt,
                                                              Modifier::shift, Modifier::win};

    // The left-hand key of the modifier.
    static WireKey key(Modifier modifier);

    bool isHeld(Modifier modifier) const;
    // Unlatches the modifier when it is latched, else latches it after the
    // others.
    void toggle(Modifier modifier);
    void clear() { m_held.clear(); }
    // The latched modifiers, in the order they were latched.
    const std::vector<Modifier>& held() const { return m_held; }

    // One keystroke of `key` with the latched modifiers pressed around it;
    // empties the latch.
    std::vector<KeyOutput> tap(const WireKey& key);
    // Types `text`. Line breaks ("\r\n" counts as one) go as Enter and tabs as
    // Tab; with modifiers other than Shift alone latched, a first character
    // that a US keyboard has a key for (letters, digits, space) goes as that
    // key with the modifiers. Every other character goes as Unicode packets,
    // and one that does so drops the latch unsent, since a modifier cannot
    // apply to a packet. Empties the latch.
    std::vector<KeyOutput> type(std::string_view text);

    // The Unicode packets of `text`; nothing at all when it holds a control
    // character or DEL.
    static std::vector<KeyOutput> packets(std::string_view text);
    // The key that types `character` (one user-perceived character) on a US
    // keyboard, whatever its case: for letters a to z, digits and space only.
    static std::optional<WireKey> usKey(std::string_view character);

private:
    std::vector<Modifier> m_held;
};

}  // namespace kit
