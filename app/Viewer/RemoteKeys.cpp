#include "app/Viewer/RemoteKeys.hpp"

#include <QKeyEvent>
#include <cstdint>
#include <optional>
#include <string>

#include "kit/Input/MacKey.hpp"

#include "app/Viewer/KeyboardLayout.hpp"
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
    if (ModifierKeys::isModifierKey(code)) {
        // Caps Lock changes with its press; a held modifier does not repeat.
        if ((code == kit::MacKey::kCapsLock && !press) || event->isAutoRepeat()) {
            return m_input.sendsInput();
        }
        key.kind = RemoteInput::KeyEvent::Kind::modifierChange;
        key.modifiers = m_keys.apply(code, press, capsLock);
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
        key.characters = m_compose.typed(event->nativeVirtualKey(), event->text().toStdString());
        key.textWithoutModifiers = m_layout.layoutText(scanCode, shift, false, false);
        if (!key.textWithoutModifiers) {
            key.textWithoutModifiers = lowerLetterOf(event->key());
        }
    }
    const bool thirdLevel = m_keys.thirdLevel();
    return m_input.handleKey(key, [this, scanCode, shift, capsLock, thirdLevel] {
        return m_layout.layoutText(scanCode, shift, capsLock, thirdLevel);
    });
}

void RemoteKeys::endCompose() { m_compose.reset(); }

}  // namespace app
