#pragma once

#include <QObject>

namespace app {

// The application-wide filter of the viewer windows, which ViewerKeyboard
// installs on the application:
// - Keys: while an active viewer window takes keys for its remote computer
//   (its view sends input, no dialog and no menu is up), a key's shortcut
//   check is answered for the window (ShortcutOverride accepted), so the
//   program's own shortcuts (Ctrl+Q, Ctrl+, …) do not take keys meant for
//   the remote computer; and a key that reaches another widget of that
//   window goes to its view. Keys of other windows, of dialogs and of menus
//   pass untouched.
// - Menus: a pop-up (a menu or a picker's list) opening tells every viewer
//   window that a menu began; once the last one has closed, that menus
//   ended.
// Main thread only.
class ViewerKeyFilter final : public QObject
{
    Q_OBJECT

public:
    ViewerKeyFilter() = default;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace app
