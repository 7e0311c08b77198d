#pragma once

#include "app/Viewer/Keys/KeyCompose.hpp"
#include "app/core/Viewer/Input/ModifierKeys.hpp"
#include "app/core/Viewer/Input/RemoteInput.hpp"

class QKeyEvent;

namespace app {

class KeyboardLayout;

// Turns the key events of a remote view into key input for the remote
// computer: the X11 scan code becomes a Mac key code, the modifiers held are
// reconciled with the keyboard's own state (a modifier let go while another
// window had the keyboard), and the layout gives the texts a key types. A
// key-down's characters are what it types after dead keys and Compose
// (KeyCompose): nothing for a dead key, "ê" for the e after ^. Only keys that
// are sent take part in a sequence, and while characters are typed as text
// the desktop's Compose key (wherever the layout puts it, a modifier key
// included) is not sent: it starts a sequence, and the composed character is
// typed. A modifier key that selects characters (AltGr, the level-3 or
// level-5 shift) is told from a plain Alt by its key symbol. The view's
// RemoteInput sends what results. Main thread only.
class RemoteKeys
{
public:
    // Both must outlive this.
    RemoteKeys(KeyboardLayout& layout, RemoteInput& input);

    // One key press or release; true when it was used (sent, or a viewer
    // shortcut) and must go no further.
    bool handle(QKeyEvent* event);
    // Keys stop going to the remote computer (the view lost the focus, input
    // is off, another session follows): a dead key or Compose sequence under
    // way ends there and does not compose with the next key sent.
    void endCompose();

private:
    KeyboardLayout& m_layout;
    RemoteInput& m_input;
    ModifierKeys m_keys;
    KeyCompose m_compose;
};

}  // namespace app
