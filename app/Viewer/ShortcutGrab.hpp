#pragma once

#include <QPointer>

class QWidget;

namespace app {

class KeyboardGrab;
class WindowInput;

// One viewer window's hold on the process's keyboard grab for Send
// shortcuts. While the shared capture makes the window the one that
// captures (setWanted), the window holds the grab whenever it is active,
// not minimised and shows no dialog; apply() is called again whenever one of
// those changes (Qt's menus end any grab when they close, so after a menu
// too). Going, it releases a grab it holds.
//
// The window owns it; the grab is the application's (ViewerKeyboard) and
// may go first, after which this does nothing. Main thread only.
class ShortcutGrab final
{
public:
    // `window` is the viewer window's widget, `input` the same window as
    // its controller sees its input.
    ShortcutGrab(QWidget& window, const WindowInput& input, KeyboardGrab& grab);
    ~ShortcutGrab();
    ShortcutGrab(const ShortcutGrab&) = delete;
    ShortcutGrab& operator=(const ShortcutGrab&) = delete;

    void setWanted(bool on);
    // Grabs or releases as the wish and the window's state say.
    void apply();
    // The window holds the grab now.
    bool held() const;

private:
    QWidget& m_window;
    const WindowInput& m_input;
    QPointer<KeyboardGrab> m_grab;
    bool m_wanted = false;
};

}  // namespace app
