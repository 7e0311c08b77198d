#include "app/Viewer/Keys/KeyboardLayout.hpp"

#include <QKeyEvent>

namespace app {
namespace {

// Only what Qt's own events tell.
class QtKeyboard final : public KeyboardLayout
{
public:
    bool capsLock() const override { return false; }
    bool capsLockAfter(const QKeyEvent& /*event*/) const override { return false; }
    kit::ModifierFlags heldBefore(const QKeyEvent& event) const override
    {
        // Off X11 Qt repeats a held key itself (on Wayland from a timer of
        // its own), and every repetition carries the modifiers of the key's
        // first press: a Shift pressed since is missing from them, and was
        // taken for let go. Such an event tells nothing of the modifiers, so
        // none counts as let go; the next key event says which are.
        if (event.isAutoRepeat()) {
            return kit::ModifierFlags{kit::Modifier::shift, kit::Modifier::control,
                                      kit::Modifier::option, kit::Modifier::command};
        }
        // Qt reports a modifier key's own modifier as after the event; the
        // state before it has that bit the other way round.
        Qt::KeyboardModifiers modifiers = event.modifiers();
        switch (event.key()) {
            case Qt::Key_Shift:
                modifiers ^= Qt::ShiftModifier;
                break;
            case Qt::Key_Control:
                modifiers ^= Qt::ControlModifier;
                break;
            case Qt::Key_Alt:
            case Qt::Key_AltGr:
                modifiers ^= Qt::AltModifier;
                break;
            case Qt::Key_Meta:
            case Qt::Key_Super_L:
            case Qt::Key_Super_R:
                modifiers ^= Qt::MetaModifier;
                break;
            default:
                break;
        }
        return modifierFlags(modifiers);
    }
    std::optional<std::string> layoutText(quint32 /*scanCode*/, bool /*shift*/, bool /*capsLock*/,
                                          bool /*thirdLevel*/) const override
    {
        return std::nullopt;
    }
    bool posted(const QKeyEvent& /*event*/) override { return false; }
};

}  // namespace

kit::ModifierFlags modifierFlags(Qt::KeyboardModifiers modifiers)
{
    kit::ModifierFlags flags;
    if (modifiers & Qt::ShiftModifier) {
        flags.insert(kit::Modifier::shift);
    }
    if (modifiers & Qt::ControlModifier) {
        flags.insert(kit::Modifier::control);
    }
    if (modifiers & Qt::AltModifier) {
        flags.insert(kit::Modifier::option);
    }
    if (modifiers & Qt::MetaModifier) {
        flags.insert(kit::Modifier::command);
    }
    return flags;
}

std::unique_ptr<KeyboardLayout> KeyboardLayout::fromQtEvents()
{
    return std::make_unique<QtKeyboard>();
}

}  // namespace app
