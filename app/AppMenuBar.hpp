#pragma once

#include <QMenuBar>

namespace app {

class AppCommands;

// The main window's menu bar: File (Connect to Address…, Settings…, Quit
// Tollivane) and Help (About Tollivane). The shortcuts work from every window
// of the application; a window that wants a key for itself (a viewer sending
// it to the remote computer) takes it by accepting its ShortcutOverride event.
// Qt blocks the shortcuts of a window that a modal dialog covers, so every
// modal dialog of the application carries them too while it shows. The
// commands must outlive the menu bar.
class AppMenuBar final : public QMenuBar
{
    Q_OBJECT

public:
    AppMenuBar(const AppCommands& commands, QWidget* parent);
};

}  // namespace app
