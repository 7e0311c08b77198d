// The keys of a remote view as real keyboards give them: xkbcommon builds the
// keymap from the system's keyboard data (layout and options as setxkbmap
// names them), each press and release becomes the key event Qt would deliver
// on X11 (scan code, key symbol, modifier state before it, text), and what
// the remote computer receives is recorded. Characters are typed as text
// ("Send characters as typed here") unless a case says otherwise.

#include <QKeyEvent>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include "app/Viewer/Keys/KeyboardLayout.hpp"
#include "app/Viewer/Keys/RemoteKeys.hpp"
#include "app/core/Viewer/Input/InputSink.hpp"
#include "app/core/Viewer/Input/RemoteInput.hpp"

namespace app {
namespace {

// X key codes (evdev + 8) by position.
constexpr std::uint32_t kLeftAlt = 56 + 8;
constexpr std::uint32_t kRightAlt = 100 + 8;
constexpr std::uint32_t kRightSuper = 126 + 8;
constexpr std::uint32_t kRightCtrl = 97 + 8;
constexpr std::uint32_t kLeftCtrl = 29 + 8;
constexpr std::uint32_t kLeftSuper = 125 + 8;
constexpr std::uint32_t kMenu = 127 + 8;
constexpr std::uint32_t kApostrophe = 40 + 8;
constexpr std::uint32_t kE = 18 + 8;
constexpr std::uint32_t kF = 33 + 8;
constexpr std::uint32_t kRightOfP = 26 + 8;  // ^ on a French keyboard

// A keyboard as xkbcommon builds it for a layout and options, which also
// answers what the view asks of the local keyboard.
class XkbTestKeyboard final : public KeyboardLayout
{
public:
    XkbTestKeyboard(const char* layout, const char* options)
    {
        const xkb_rule_names names{"evdev", "pc105", layout, "", options};
        m_keymap.reset(
            xkb_keymap_new_from_names(m_context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
        if (m_keymap) {
            m_state.reset(xkb_state_new(m_keymap.get()));
        }
    }

    bool ready() const { return m_state != nullptr; }

    xkb_keysym_t keysym(std::uint32_t key) const
    {
        return xkb_state_key_get_one_sym(m_state.get(), key);
    }

    // The event Qt delivers for a press or release of `key`, then the
    // keyboard's state after it.
    std::unique_ptr<QKeyEvent> event(std::uint32_t key, bool press)
    {
        const auto before = static_cast<quint32>(
            xkb_state_serialize_mods(m_state.get(), XKB_STATE_MODS_EFFECTIVE) & 0xFF);
        std::array<char, 16> text{};
        const int length = xkb_state_key_get_utf8(m_state.get(), key, text.data(), text.size());
        auto event = std::make_unique<QKeyEvent>(
            press ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, key,
            keysym(key), before,
            QString::fromUtf8(text.data(), static_cast<qsizetype>(std::max(length, 0))));
        xkb_state_update_key(m_state.get(), key, press ? XKB_KEY_DOWN : XKB_KEY_UP);
        return event;
    }

    bool capsLock() const override { return false; }
    bool capsLockAfter(const QKeyEvent& /*event*/) const override { return false; }
    kit::ModifierFlags heldBefore(const QKeyEvent& event) const override
    {
        // The core X modifiers: Shift, Control, Mod1 (Alt), Mod4 (Super),
        // Mod5 (the level-3 shift).
        const quint32 mask = event.nativeModifiers();
        kit::ModifierFlags flags;
        if ((mask & 0x01) != 0) {
            flags.insert(kit::Modifier::shift);
        }
        if ((mask & 0x04) != 0) {
            flags.insert(kit::Modifier::control);
        }
        if ((mask & (0x08 | 0x80)) != 0) {
            flags.insert(kit::Modifier::option);
        }
        if ((mask & 0x40) != 0) {
            flags.insert(kit::Modifier::command);
        }
        return flags;
    }
    std::optional<std::string> layoutText(quint32 scanCode, bool shift, bool /*capsLock*/,
                                          bool /*thirdLevel*/) const override
    {
        std::unique_ptr<xkb_state, void (*)(xkb_state*)> plain(xkb_state_new(m_keymap.get()),
                                                               xkb_state_unref);
        if (shift) {
            xkb_state_update_key(plain.get(), 42 + 8, XKB_KEY_DOWN);
        }
        std::array<char, 16> text{};
        const int length = xkb_state_key_get_utf8(plain.get(), scanCode, text.data(), text.size());
        return std::string(text.data(), static_cast<std::size_t>(std::max(length, 0)));
    }
    bool posted(const QKeyEvent& /*event*/) override { return false; }

private:
    std::unique_ptr<xkb_context, void (*)(xkb_context*)> m_context{
        xkb_context_new(XKB_CONTEXT_NO_FLAGS), xkb_context_unref};
    std::unique_ptr<xkb_keymap, void (*)(xkb_keymap*)> m_keymap{nullptr, xkb_keymap_unref};
    std::unique_ptr<xkb_state, void (*)(xkb_state*)> m_state{nullptr, xkb_state_unref};
};

// The key records the remote computer receives: a key's virtual key code, or
// the character of a typed-text record.
class KeySink final : public InputSink
{
public:
    void mouseMove(std::uint16_t /*nx*/, std::uint16_t /*ny*/) override {}
    void mouseButton(std::uint8_t /*button*/, bool /*down*/, std::uint16_t /*nx*/,
                     std::uint16_t /*ny*/) override
    {}
    void wheel(std::int16_t /*delta*/, bool /*horizontal*/, std::uint16_t /*nx*/,
               std::uint16_t /*ny*/) override
    {}
    void send(const std::vector<kit::KeyOutput>& output) override
    {
        for (const auto& item : output) {
            const auto* key = std::get_if<kit::Key>(&item);
            if (key == nullptr) {
                records.emplace_back("release all");
                continue;
            }
            std::array<char, 16> name{};
            if (key->vk == 0xE7) {
                std::snprintf(name.data(), name.size(), "U+%04X", key->scan);
            } else {
                std::snprintf(name.data(), name.size(), "vk %02X", key->vk);
            }
            records.push_back(std::string(name.data()) + (key->up ? " up" : " down"));
        }
    }
    void checkClipboard() override {}

    std::vector<std::string> records;
};

using Records = std::vector<std::string>;

// One view's keys over a keyboard.
struct Typist
{
    Typist(const char* layout, const char* options, bool typeCharacters = true)
        : keyboard(layout, options), input(sink), keys(keyboard, input)
    {
        input.mapper().setTypeCharacters(typeCharacters);
    }

    void press(std::uint32_t key) { (void)keys.handle(keyboard.event(key, true).get()); }
    void release(std::uint32_t key) { (void)keys.handle(keyboard.event(key, false).get()); }
    void tap(std::uint32_t key)
    {
        press(key);
        release(key);
    }
    Records take() { return std::exchange(sink->records, {}); }

    XkbTestKeyboard keyboard;
    std::shared_ptr<KeySink> sink = std::make_shared<KeySink>();
    RemoteInput input;
    RemoteKeys keys;
};

// The desktop's Compose key, on whatever key the option puts it, types the
// composed character and is itself never pressed on the remote computer (it
// used to reach it as Alt, Windows, Ctrl or the Apps key, and the sequence
// as "'" and "e" but on the Menu key).
TEST(RemoteKeys, ComposeOnAnyKeyTypesTheComposedCharacterAlone)
{
    const std::pair<const char*, std::uint32_t> composeKeys[] = {
        {"compose:ralt", kRightAlt},
        {"compose:rwin", kRightSuper},
        {"compose:rctrl", kRightCtrl},
        {"compose:menu", kMenu},
    };
    for (const auto& [option, composeKey] : composeKeys) {
        SCOPED_TRACE(option);
        Typist typist("us", option);
        ASSERT_TRUE(typist.keyboard.ready());
        ASSERT_EQ(typist.keyboard.keysym(composeKey), XKB_KEY_Multi_key);
        typist.tap(composeKey);
        typist.tap(kApostrophe);
        typist.tap(kE);
        EXPECT_EQ(typist.take(), (Records{"U+00E9 down", "U+00E9 up"}));
        // Held through the sequence, the same.
        typist.press(composeKey);
        typist.tap(kApostrophe);
        typist.release(composeKey);
        typist.tap(kE);
        EXPECT_EQ(typist.take(), (Records{"U+00E9 down", "U+00E9 up"}));
        // With keys sent by position it is the key it sits on.
        Typist byPosition("us", option, false);
        byPosition.tap(composeKey);
        EXPECT_EQ(byPosition.take().size(), 2u) << "its key-down and key-up";
    }
}

// A dead key whose sequence was ended (the view lost the focus and got it
// back, input went off) does not compose with the next key; a dead key typed
// while nothing is sent starts nothing, and a viewer shortcut typed within a
// sequence does not break it off.
TEST(RemoteKeys, OnlyKeysThatAreSentTakePartInASequence)
{
    {
        SCOPED_TRACE("the sequence goes on");
        Typist typist("fr", "");
        ASSERT_TRUE(typist.keyboard.ready());
        ASSERT_EQ(typist.keyboard.keysym(kRightOfP), XKB_KEY_dead_circumflex);
        typist.tap(kRightOfP);
        typist.tap(kE);
        EXPECT_EQ(typist.take(), (Records{"U+00EA down", "U+00EA up"}));
    }
    {
        SCOPED_TRACE("focus out and in");
        Typist typist("fr", "");
        typist.tap(kRightOfP);
        typist.keys.endCompose();
        typist.tap(kE);
        EXPECT_EQ(typist.take(), (Records{"U+0065 down", "U+0065 up"}));
    }
    {
        SCOPED_TRACE("typed in view-only");
        Typist typist("fr", "");
        typist.input.setSendsInput(false);
        typist.tap(kRightOfP);
        typist.input.setSendsInput(true);
        typist.tap(kE);
        EXPECT_EQ(typist.take(), (Records{"U+0065 down", "U+0065 up"}));
    }
    {
        SCOPED_TRACE("a viewer shortcut within a sequence");
        Typist typist("us", "compose:ralt");
        typist.tap(kRightAlt);
        typist.tap(kApostrophe);
        typist.press(kLeftCtrl);
        typist.press(kLeftSuper);
        typist.tap(kF);  // Ctrl+Super+F: full screen, the viewer's own
        typist.release(kLeftSuper);
        typist.release(kLeftCtrl);
        (void)typist.take();
        typist.tap(kE);
        EXPECT_EQ(typist.take(), (Records{"U+00E9 down", "U+00E9 up"}));
    }
}

// With characters typed as text, Alt is the Alt key: Alt+F reaches the
// remote computer as Alt and F (it used to arrive as a typed "f" alone),
// while AltGr still chooses the character it types on the layout.
TEST(RemoteKeys, AltIsSentAsAltAndAltGrStillChoosesCharacters)
{
    struct Case
    {
        const char* name;
        const char* layout;
        std::uint32_t modifier;
        xkb_keysym_t keysym;  // what the layout makes of it
        std::uint32_t key;
        Records received;
    };
    const Case cases[] = {
        {"Alt+F, US",
         "us",
         kLeftAlt,
         XKB_KEY_Alt_L,
         kF,
         {"vk A4 down", "vk 46 down", "vk 46 up", "vk A4 up"}},
        {"Alt+F, German",
         "de",
         kLeftAlt,
         XKB_KEY_Alt_L,
         kF,
         {"vk A4 down", "vk 46 down", "vk 46 up", "vk A4 up"}},
        {"Right Alt+F, US, which has no AltGr",
         "us",
         kRightAlt,
         XKB_KEY_Alt_R,
         kF,
         {"vk A5 down", "vk 46 down", "vk 46 up", "vk A5 up"}},
        {"AltGr+e, German",
         "de",
         kRightAlt,
         XKB_KEY_ISO_Level3_Shift,
         kE,
         {"U+20AC down", "U+20AC up"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Typist typist(c.layout, "");
        ASSERT_TRUE(typist.keyboard.ready());
        ASSERT_EQ(typist.keyboard.keysym(c.modifier), c.keysym);
        typist.press(c.modifier);
        typist.tap(c.key);
        typist.release(c.modifier);
        EXPECT_EQ(typist.take(), c.received);
    }
}

// Key events as Qt 6.4 delivers them on Wayland, where the view asks the
// stand-in layout (KeyboardFactory::make() off X11), made here whatever
// platform the tests run on: on X11 the factory gives the X server's keyboard.
// Each event is built with the modifiers held before it
// (QKeyEvent::modifiers() turns a modifier key's own modifier round), and
// Qt repeats a held key from a timer of its own: every repetition, a key-up
// and a key-down marked as repeated, carries the modifiers of the key's
// first press, whatever was pressed since.
class WaylandTypist
{
public:
    struct Key
    {
        quint32 scanCode;
        int qtKey;
        Qt::KeyboardModifier modifier;  // the one it holds, if any
    };

    // Keys go as they are (Ctrl as Ctrl), as the program's settings have it.
    WaylandTypist()
        : m_layout(KeyboardLayout::fromQtEvents()), m_input(m_sink), m_keys(*m_layout, m_input)
    {
        m_input.mapper().setCommandSendsControl(false);
    }

    void press(const Key& key)
    {
        send(QEvent::KeyPress, key, m_held, false);
        if (key.modifier != Qt::NoModifier) {
            m_held |= key.modifier;
        } else {
            m_repeating = {key, m_held};
        }
    }
    void release(const Key& key)
    {
        send(QEvent::KeyRelease, key, m_held, false);
        if (key.modifier != Qt::NoModifier) {
            m_held &= ~key.modifier;
        } else if (m_repeating && m_repeating->first.scanCode == key.scanCode) {
            m_repeating.reset();
        }
    }
    void repeat()
    {
        ASSERT_TRUE(m_repeating.has_value());
        const auto& [key, modifiers] = *m_repeating;
        send(QEvent::KeyRelease, key, modifiers, true);
        send(QEvent::KeyPress, key, modifiers, true);
    }
    // Let go while another window had the keyboard: the view sees nothing.
    void releaseElsewhere(const Key& key) { m_held &= ~key.modifier; }

    Records take() { return std::exchange(m_sink->records, {}); }

private:
    void send(QEvent::Type type, const Key& key, Qt::KeyboardModifiers modifiers, bool repeat)
    {
        QKeyEvent event(type, key.qtKey, modifiers, key.scanCode, 0, 0, QString(), repeat);
        (void)m_keys.handle(&event);
    }

    std::unique_ptr<KeyboardLayout> m_layout;
    std::shared_ptr<KeySink> m_sink = std::make_shared<KeySink>();
    RemoteInput m_input;
    RemoteKeys m_keys;
    Qt::KeyboardModifiers m_held;
    std::optional<std::pair<Key, Qt::KeyboardModifiers>> m_repeating;
};

// A modifier pressed while another key repeats stays held on the remote
// computer until it is let go: Shift+Right selects, Ctrl+W with a held
// reaches it as Ctrl+W. (The repetitions' stale modifiers used to release
// it at once: Shift down, then Shift up with the next repetition.) A
// modifier let go while another window had the keyboard is still released
// before the next key that says so.
TEST(RemoteKeys, ModifiersFollowTheKeysHeldThroughQtsOwnKeyRepeat)
{
    using K = WaylandTypist::Key;
    const K shift{50, Qt::Key_Shift, Qt::ShiftModifier};
    const K ctrl{37, Qt::Key_Control, Qt::ControlModifier};
    const K right{114, Qt::Key_Right, Qt::NoModifier};
    const K a{38, Qt::Key_A, Qt::NoModifier};
    const K w{25, Qt::Key_W, Qt::NoModifier};
    struct Step
    {
        enum class Kind
        {
            press,
            release,
            repeat,
            releaseElsewhere,
        };
        Kind kind;
        K key{0, 0, Qt::NoModifier};
    };
    using S = Step::Kind;
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
        Records received;
    };
    const Case cases[] = {
        {"Shift pressed while Right repeats",
         {{S::press, right},
          {S::repeat},
          {S::press, shift},
          {S::repeat},
          {S::repeat},
          {S::release, shift},
          {S::repeat},
          {S::release, right}},
         {"vk 27 down", "vk 27 down", "vk A0 down", "vk 27 down", "vk 27 down", "vk A0 up",
          "vk 27 down", "vk 27 up"}},
        {"Ctrl+W while a repeats",
         {{S::press, a},
          {S::repeat},
          {S::press, ctrl},
          {S::repeat},
          {S::press, w},
          {S::release, w},
          {S::release, ctrl},
          {S::release, a}},
         {"vk 41 down", "vk 41 down", "vk A2 down", "vk 41 down", "vk 57 down", "vk 57 up",
          "vk A2 up", "vk 41 up"}},
        {"Shift let go while Right repeats with it",
         {{S::press, shift},
          {S::press, right},
          {S::repeat},
          {S::release, shift},
          {S::repeat},
          {S::release, right}},
         {"vk A0 down", "vk 27 down", "vk 27 down", "vk A0 up", "vk 27 down", "vk 27 up"}},
        {"Shift let go in another window",
         {{S::press, shift}, {S::releaseElsewhere, shift}, {S::press, right}},
         {"vk A0 down", "vk A0 up", "vk 27 down"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaylandTypist typist;
        for (const Step& step : c.steps) {
            switch (step.kind) {
                case S::press:
                    typist.press(step.key);
                    break;
                case S::release:
                    typist.release(step.key);
                    break;
                case S::repeat:
                    typist.repeat();
                    break;
                case S::releaseElsewhere:
                    typist.releaseElsewhere(step.key);
                    break;
            }
        }
        EXPECT_EQ(typist.take(), c.received);
    }
}

}  // namespace
}  // namespace app
