#pragma once

#include <QObject>

namespace app {

class KeyboardGrab;

// The application-wide filter of the viewer windows (ViewerInputTarget),
// which ViewerKeyboard installs on the application:
// - Keys: while an active viewer window takes keys for its remote computer
//   (its view sends input, no dialog and no menu is up), a key's shortcut
//   check is answered for the window (ShortcutOverride accepted), so the
//   program's own shortcuts (Ctrl+Q, Ctrl+, …) do not take keys meant for
//   the remote computer; and a key that reaches another widget of that
//   window goes to its view. While a window's view sends no input, a key at
//   another of its widgets goes to the view only as the viewer's own
//   shortcuts (Ctrl+Super+V leaves View only from a toolbar control). Keys
//   of other windows, of dialogs and of menus pass untouched.
// - Menus: a pop-up (a menu or a picker's list) opening tells every viewer
//   window that a menu began, and the keyboard grab that a pop-up holds
//   the keyboard (KeyboardGrab::popupsOpen); once the last one has closed,
//   that menus ended.
// - The pointer: every move over a viewer window reaches the window,
//   whatever widget it is over and whether that widget follows the pointer
//   (Qt hands an application's filter the moves a widget does not track):
//   in full screen the top edge reveals the toolbar over the reconnecting
//   panel as over the picture.
// Main thread only.
class ViewerInputFilter final : public QObject
{
    Q_OBJECT

public:
    explicit ViewerInputFilter(KeyboardGrab& grab) : m_grab(grab) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyboardGrab& m_grab;
};

}  // namespace app
