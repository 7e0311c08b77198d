#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include "app/Viewer/Keys/KeyCompose.hpp"

namespace app {
namespace {

// X key codes (evdev + 8) of the keys by position.
constexpr xkb_keycode_t kCircumflexKey = 26 + 8;  // right of P; ^ and ¨ on French
constexpr xkb_keycode_t kQKey = 16 + 8;           // A on French
constexpr xkb_keycode_t kEKey = 18 + 8;
constexpr xkb_keycode_t kIKey = 23 + 8;
constexpr xkb_keycode_t kSpaceKey = 57 + 8;
constexpr xkb_keycode_t kShiftKey = 42 + 8;

// A French keyboard as xkbcommon builds it from the system's keyboard data:
// what each key press gives, its keysym and its own text.
class FrenchKeyboard
{
public:
    FrenchKeyboard()
    {
        const xkb_rule_names names{"evdev", "pc105", "fr", "", ""};
        m_keymap.reset(
            xkb_keymap_new_from_names(m_context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (m_keymap) {
            m_state.reset(xkb_state_new(m_keymap.get()));
        }
    }

    bool ready() const { return m_state != nullptr; }

    struct Press
    {
        xkb_keysym_t keysym;
        std::string text;
    };

    // The key pressed and released, with Shift held when `shift`.
    Press press(xkb_keycode_t key, bool shift = false)
    {
        if (shift) {
            xkb_state_update_key(m_state.get(), kShiftKey, XKB_KEY_DOWN);
        }
        Press result{xkb_state_key_get_one_sym(m_state.get(), key), {}};
        std::array<char, 16> text{};
        const int length = xkb_state_key_get_utf8(m_state.get(), key, text.data(), text.size());
        result.text.assign(text.data(), static_cast<std::size_t>(std::max(length, 0)));
        if (shift) {
            xkb_state_update_key(m_state.get(), kShiftKey, XKB_KEY_UP);
        }
        return result;
    }

private:
    std::unique_ptr<xkb_context, void (*)(xkb_context*)> m_context{
        xkb_context_new(XKB_CONTEXT_NO_FLAGS), xkb_context_unref};
    std::unique_ptr<xkb_keymap, void (*)(xkb_keymap*)> m_keymap{nullptr, xkb_keymap_unref};
    std::unique_ptr<xkb_state, void (*)(xkb_state*)> m_state{nullptr, xkb_state_unref};
};

// Dead keys on a French layout: the key after a dead key types the composed
// character, the dead key itself nothing; a key that does not compose with
// it, and every key outside a sequence, types its own text. The same in the
// C locale's table, which a session without a locale uses.
TEST(KeyCompose, DeadKeysOnAFrenchLayoutTypeTheComposedCharacter)
{
    FrenchKeyboard french;
    ASSERT_TRUE(french.ready());
    // The keys really are the French layout's.
    EXPECT_EQ(french.press(kCircumflexKey).keysym, XKB_KEY_dead_circumflex);
    EXPECT_EQ(french.press(kCircumflexKey, true).keysym, XKB_KEY_dead_diaeresis);
    EXPECT_EQ(french.press(kQKey).text, "a");

    struct Case
    {
        const char* name;
        std::vector<std::pair<xkb_keycode_t, bool>> keys;  // key, with Shift
        std::vector<std::string> typed;                    // per key press
    };
    const std::vector<Case> cases = {
        {"^ e", {{kCircumflexKey, false}, {kEKey, false}}, {"", "\u00ea"}},
        {"¨ a", {{kCircumflexKey, true}, {kQKey, false}}, {"", "\u00e4"}},
        {"^ I", {{kCircumflexKey, false}, {kIKey, true}}, {"", "\u00ce"}},
        {"^ space", {{kCircumflexKey, false}, {kSpaceKey, false}}, {"", "^"}},
        {"plain keys", {{kEKey, false}, {kQKey, true}}, {"e", "A"}},
        {"a sequence ends; the next key is its own",
         {{kCircumflexKey, false}, {kEKey, false}, {kEKey, false}},
         {"", "\u00ea", "e"}},
    };
    for (const char* locale : {"en_US.UTF-8", "fr_FR.UTF-8", "C"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(locale) + ": " + c.name);
            KeyCompose compose(locale);
            ASSERT_TRUE(compose.hasTable());
            std::vector<std::string> typed;
            for (const auto& [key, shift] : c.keys) {
                const auto press = french.press(key, shift);
                typed.push_back(compose.typed(press.keysym, press.text));
            }
            EXPECT_EQ(typed, c.typed);
        }
    }
}

TEST(KeyCompose, ComposeSequencesAndBrokenOffSequences)
{
    KeyCompose compose("en_US.UTF-8");
    ASSERT_TRUE(compose.hasTable());
    // Compose ' e.
    EXPECT_EQ(compose.typed(XKB_KEY_Multi_key, ""), "");
    EXPECT_EQ(compose.typed(XKB_KEY_apostrophe, "'"), "");
    EXPECT_EQ(compose.typed(XKB_KEY_e, "e"), "\u00e9");
    // A modifier key inside a sequence changes nothing.
    EXPECT_EQ(compose.typed(XKB_KEY_dead_diaeresis, ""), "");
    EXPECT_EQ(compose.typed(XKB_KEY_Shift_L, ""), "");
    EXPECT_EQ(compose.typed(XKB_KEY_U, "U"), "\u00dc");
    // A key that breaks a sequence off still types its own text.
    EXPECT_EQ(compose.typed(XKB_KEY_dead_circumflex, ""), "");
    EXPECT_EQ(compose.typed(XKB_KEY_q, "q"), "q");
    EXPECT_EQ(compose.typed(XKB_KEY_e, "e"), "e");
    // Forgotten on reset; a key without a keysym is its own text.
    EXPECT_EQ(compose.typed(XKB_KEY_dead_acute, ""), "");
    compose.reset();
    EXPECT_EQ(compose.typed(XKB_KEY_e, "e"), "e");
    EXPECT_EQ(compose.typed(XKB_KEY_NoSymbol, "x"), "x");
    // Without a table every key is its own text.
    KeyCompose none("no-such-locale.nowhere");
    EXPECT_EQ(none.typed(XKB_KEY_dead_circumflex, ""), "");
    EXPECT_EQ(none.typed(XKB_KEY_e, "e"), "e");
}

}  // namespace
}  // namespace app
