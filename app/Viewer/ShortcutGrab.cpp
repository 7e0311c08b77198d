/*
 * Grabs or releases the shared keyboard grab for one window, first checking on every call that the
 * grab still exists and whose window it names.
 */
#include "app/Viewer/ShortcutGrab.hpp"

#include <QWidget>
#include <QWindow>

#include "app/Viewer/KeyboardGrab.hpp"
#include "app/core/Viewer/WindowInput.hpp"

namespace app {

ShortcutGrab::ShortcutGrab(QWidget& window, const WindowInput& input, KeyboardGrab& grab)
    : m_window(window), m_input(input), m_grab(&grab)
{}

ShortcutGrab::~ShortcutGrab()
{
    if (held()) {
        m_grab->release();
    }
}

void ShortcutGrab::setWanted(bool on)
{
    m_wanted = on;
    apply();
}

bool ShortcutGrab::held() const
{
    // The grab counts as this window's only while it names the window's current handle; a grab
    // another window holds does not.
    return m_grab != nullptr && m_grab->held() && m_window.windowHandle() != nullptr &&
           m_grab->window() == m_window.windowHandle();
}

void ShortcutGrab::apply()
{
    if (m_grab == nullptr) {
        return;
    }
    QWindow* handle = m_window.windowHandle();
    // Releasing only when the grab names this handle leaves another window's grab alone.
    const bool mine = handle != nullptr && m_grab->window() == handle;
    if (m_wanted && m_input.isActive() && !m_input.isMinimized() && !m_input.dialogShown() &&
        handle != nullptr) {
        m_grab->grab(handle);
    } else if (mine) {
        m_grab->release();
    }
}

}  // namespace app
