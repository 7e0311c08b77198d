/*
 * Keeps the tap's running state and target as plain fields. updateTarget() applies its rules in
 * order: Send shortcuts on with capture unavailable gives turnOff, a window meeting every
 * condition takes the target, and any other window drops only its own claim.
 */
#include "app/core/Viewer/ShortcutTap.hpp"

namespace app {

bool ShortcutTap::start()
{
    if (!m_available) {
        return false;
    }
    m_running = true;
    return true;
}

void ShortcutTap::stop()
{
    m_target = nullptr;
    m_running = false;
}

void ShortcutTap::setAvailable(bool available) { m_available = available; }

ShortcutTap::Step ShortcutTap::updateTarget(Target window, const WindowFacts& facts)
{
    // Checked first, so even the active window gets turnOff.
    if (facts.sendShortcuts && !m_available) {
        if (m_target == window) {
            m_target = nullptr;
        }
        return Step::turnOff;
    }
    if (facts.sendShortcuts && facts.active && !facts.finished && facts.sendsInput &&
        !facts.dialogShown && !facts.minimized) {
        m_target = window;
        return Step::took;
    }
    if (m_target == window) {
        m_target = nullptr;
    }
    return Step::released;
}

}  // namespace app
