#pragma once

#include <qnamespace.h>

#include <QtGlobal>
#include <memory>
#include <optional>
#include <string>

#include "kit/Input/ModifierFlags.hpp"

class QKeyEvent;

namespace app {

// What the remote view needs to know of the local keyboard beyond Qt's key
// events: the Caps Lock state, the modifiers held before an event, the text a
// key types under the current layout, and whether an event was posted by
// another program rather than typed.
//
// KeyboardFactory::make() gives the keyboard of the application's X
// connection (XkbKeyboard: xkbcommon, XInput2) when Qt runs on X11, else
// fromQtEvents(): a stand-in that knows only what Qt's events say: Caps Lock
// off, no layout text, nothing posted. Main thread only.
class KeyboardLayout
{
public:
    virtual ~KeyboardLayout() = default;

    virtual bool capsLock() const = 0;
    // Caps Lock as it is after `event`.
    virtual bool capsLockAfter(const QKeyEvent& event) const = 0;
    // Shift, Control, Option (Alt or AltGr) and Command (Super) as they may
    // have been held just before `event`: one missing was let go, perhaps
    // while another window had the keyboard. An event that does not tell
    // (a key repeated by Qt rather than by the X server) gives all four.
    virtual kit::ModifierFlags heldBefore(const QKeyEvent& event) const = 0;
    // The text (UTF-8) the key with native scan code `scanCode` types under
    // the current layout with those modifiers; `thirdLevel` is AltGr. Left
    // Alt, Control and Super never change it. Nothing when it is not known.
    virtual std::optional<std::string> layoutText(quint32 scanCode, bool shift, bool capsLock,
                                                  bool thirdLevel) const = 0;
    // Whether another program posted `event`. Asked once per event.
    virtual bool posted(const QKeyEvent& event) = 0;

    // The stand-in, whatever the window system (KeyboardFactory::make() off
    // X11).
    static std::unique_ptr<KeyboardLayout> fromQtEvents();
};

// Qt's Shift, Control, Alt and Meta (Super) as the kit's Shift, Control,
// Option and Command; no other modifier is carried.
kit::ModifierFlags modifierFlags(Qt::KeyboardModifiers modifiers);

}  // namespace app
