/*
 * Keeps whether capturing runs and can work, and which joined window is the target. updateTarget()
 * tells each window whether it takes the keys, releases them or must turn off, and makes the
 * previous target give them back. answered() passes the desktop's answer only to the target.
 * stopUnlessWanted() stops once no joined window wants shortcuts; leave() calls it after dropping
 * the window.
 */
#include "app/core/Viewer/Window/ShortcutCapture.hpp"

#include <algorithm>

namespace app {

bool ShortcutCapture::start()
{
    if (!m_available) {
        return false;
    }
    m_running = true;
    return true;
}

void ShortcutCapture::stop()
{
    m_target = nullptr;
    m_running = false;
}

void ShortcutCapture::setAvailable(bool available) { m_available = available; }

void ShortcutCapture::answered(bool active)
{
    if (m_target != nullptr) {
        m_target->captureAnswered(active);
    }
}

bool ShortcutCapture::wanted() const
{
    return std::ranges::any_of(m_windows,
                               [](const Window* window) { return window->wantsShortcuts(); });
}

void ShortcutCapture::stopUnlessWanted()
{
    if (!wanted()) {
        stop();
    }
}

void ShortcutCapture::join(Window& window)
{
    if (std::ranges::find(m_windows, &window) == m_windows.end()) {
        m_windows.push_back(&window);
    }
}

void ShortcutCapture::leave(const Window& window)
{
    if (m_target == &window) {
        m_target = nullptr;
    }
    std::erase(m_windows, &window);
    stopUnlessWanted();
}

ShortcutCapture::Step ShortcutCapture::updateTarget(Window& window, const WindowFacts& facts)
{
    Window* const previous = m_target;
    // Returns turnOff for every window asking for shortcuts, even one that is not the target, so
    // each of them turns its toggle off.
    if (facts.sendShortcuts && !m_available) {
        if (previous == &window) {
            m_target = nullptr;
            window.setShortcutCapture(false);
        }
        return Step::turnOff;
    }
    if (facts.sendShortcuts && facts.active && !facts.finished && facts.sendsInput &&
        !facts.dialogShown && !facts.minimized) {
        m_target = &window;
        if (previous != nullptr && previous != &window) {
            previous->setShortcutCapture(false);
        }
        // The window becomes the target even before start(); until capturing runs, enabled() is
        // false and the window is told not to grab.
        window.setShortcutCapture(enabled());
        return Step::took;
    }
    if (previous == &window) {
        m_target = nullptr;
        window.setShortcutCapture(false);
    }
    return Step::released;
}

}  // namespace app
