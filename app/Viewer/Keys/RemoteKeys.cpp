#include "app/Viewer/Keys/RemoteKeys.hpp"

#include <QKeyEvent>
#include <cstdint>
#include <optional>
#include <string>

#include <xkbcommon/xkbcommon-keysyms.h>

#include "kit/Input/MacKey.hpp"

#include "app/Viewer/Keys/KeyboardLayout.hpp"
#include "app/core/Viewer/Input/EvdevKeyTable.hpp"

namespace app {
namespace {

// A Mac key code no key has: keys without a place on a Mac keyboard still
// pass through the mapper (which sends nothing for them) so that the
// modifiers stay reconciled.
constexpr std::uint16_t kNoKey = 0xFFFF;

std::optional<std::string> lowerLetterOf(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        return std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
    }
    return std::nullopt;
}

// Whether a modifier key selects characters on the local layout: AltGr, the
// level-3 and level-5 shifts and the group shift. A plain Alt never does.
bool choosesCharacters(const QKeyEvent& event)
{
    switch (event.nativeVirtualKey()) {
        case XKB_KEY_ISO_Level3_Shift:
        case XKB_KEY_ISO_Level3_Latch:
        case XKB_KEY_ISO_Level3_Lock:
        case XKB_KEY_ISO_Level5_Shift:
        case XKB_KEY_ISO_Level5_Latch:
        case XKB_KEY_ISO_Level5_Lock:
        case XKB_KEY_Mode_switch:
            return true;
        case XKB_KEY_NoSymbol:
            // Qt's own name when the event carries no key symbol.
            return event.key() == Qt::Key_AltGr;
        default:
            return false;
    }
}

}  // namespace

RemoteKeys::RemoteKeys(KeyboardLayout& layout, RemoteInput& input)
    : m_layout(layout), m_input(input)
{}

bool RemoteKeys::handle(QKeyEvent* event)
{
    const bool press = event->type() == QEvent::KeyPress;
    if (!press && event->type() != QEvent::KeyRelease) {
        return false;
    }
    const quint32 scanCode = event->nativeScanCode();
    const std::uint16_t code = EvdevKeyTable::macKeyCodeOfX11(scanCode).value_or(kNoKey);
    // Modifier keys let go while another window had the keyboard.
    m_keys.keepOnly(m_layout.heldBefore(*event));
    const bool capsLock = m_layout.capsLockAfter(*event);
    const bool posted = m_layout.posted(*event);

    RemoteInput::KeyEvent key;
    key.code = code;
    key.posted = posted;
    key.repeat = event->isAutoRepeat();
    // The desktop's Compose key, wherever it sits, while characters are
    // typed as text: it starts a sequence here and is not pressed remotely.
    // (Sent by position, keys compose on the remote side, if at all.)
    if (event->nativeVirtualKey() == XKB_KEY_Multi_key && m_input.mapper().typeCharacters()) {
        if (!m_input.sendsInput()) {
            return false;
        }
        if (press && !event->isAutoRepeat()) {
            (void)m_compose.typed(XKB_KEY_Multi_key, {});
        }
        return true;
    }
    if (ModifierKeys::isModifierKey(code)) {
        // Caps Lock changes with its press; a held modifier does not repeat.
        if ((code == kit::MacKey::kCapsLock && !press) || event->isAutoRepeat()) {
            return m_input.sendsInput();
        }
        key.kind = RemoteInput::KeyEvent::Kind::modifierChange;
        key.modifiers = m_keys.apply(code, press, capsLock);
        key.choosesCharacters = choosesCharacters(*event);
        return m_input.handleKey(key, {});
    }
    // Holding a key repeats its key-down; the key-ups in between are not
    // sent, so the key stays down remotely.
    if (!press && event->isAutoRepeat()) {
        return m_input.sendsInput();
    }
    key.kind = press ? RemoteInput::KeyEvent::Kind::down : RemoteInput::KeyEvent::Kind::up;
    key.modifiers = m_keys.flags(capsLock);
    const bool shift = key.modifiers.contains(kit::Modifier::shift);
    if (press) {
        key.textWithoutModifiers = m_layout.layoutText(scanCode, shift, false, false);
        if (!key.textWithoutModifiers) {
            key.textWithoutModifiers = lowerLetterOf(event->key());
        }
        // Only a key that goes to the remote computer takes part in a
        // sequence: one typed in view-only, or a viewer shortcut, neither
        // starts nor ends one.
        std::string text = event->text().toStdString();
        key.characters = m_input.sendsKey(key) ? m_compose.typed(event->nativeVirtualKey(), text)
                                               : std::move(text);
    }
    const bool thirdLevel = m_keys.thirdLevel();
    return m_input.handleKey(key, [this, scanCode, shift, capsLock, thirdLevel] {
        return m_layout.layoutText(scanCode, shift, capsLock, thirdLevel);
    });
}

void RemoteKeys::endCompose() { m_compose.reset(); }

}  // namespace app
