#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "kit/Input/ModifierFlags.hpp"

namespace kit {

// Decides, for each key-down, whether its characters are typed on the remote
// computer as text rather than sent as the key. That is so for key-downs that
// another program posted with characters the key would not produce under the
// current layout (a password manager or a text expander typing for the user).
// Remembers which key codes were typed so that their key-ups are swallowed.
//
// A value kept by the viewer's view beside its KeyMapper; main thread only.
class InjectedText
{
public:
    // The characters the key code produces under the current layout with the
    // same modifiers (UTF-8), or nothing. Called at most once, only when the
    // other tests have passed.
    using LayoutText = std::function<std::optional<std::string>()>;

    // The decision alone: the characters to type, or nothing.
    static std::optional<std::string> text(std::uint16_t code,
                                           const std::optional<std::string>& characters,
                                           ModifierFlags modifiers, bool posted, bool afterDeadKey,
                                           const LayoutText& types);

    // The decision for a key-down, with the bookkeeping of typed keys and
    // dead keys.
    std::optional<std::string> keyDown(std::uint16_t code,
                                       const std::optional<std::string>& characters,
                                       ModifierFlags modifiers, bool posted,
                                       const LayoutText& types);
    // True when this key-up belongs to a key-down typed as text: no key-up is
    // to be sent for it.
    bool keyUp(std::uint16_t code, bool posted);

    bool afterDeadKey() const { return m_afterDeadKey; }
    bool isTyped(std::uint16_t code) const { return m_typed.contains(code); }

private:
    std::set<std::uint16_t> m_typed;
    bool m_afterDeadKey = false;
};

}  // namespace kit
