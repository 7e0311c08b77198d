#include "app/core/Viewer/Window/FullScreenFlow.hpp"

#include <limits>
#include <utility>

#include "app/core/Viewer/State/ViewerState.hpp"
#include "app/core/Viewer/Window/ViewerGeometry.hpp"

namespace app {

FullScreenFlow::Flags FullScreenFlow::flagsOf(ViewerState& state)
{
    return Flags{state.fullScreen(), state.toolbarShown(), state.hintShown(), state.menuOpen()};
}

FullScreenFlow::FullScreenFlow(const std::shared_ptr<Window>& window, Flags flags,
                               std::shared_ptr<kit::MainExecutor> executor)
    : m_window(*window), m_alive(window), m_flags(flags), m_executor(std::move(executor))
{}

FullScreenFlow::~FullScreenFlow()
{
    m_timer.cancel();
    m_hintTimer.cancel();
}

void FullScreenFlow::toggle()
{
    if (m_stopped || inTransition()) {
        return;
    }
    const bool enter = m_mode == Mode::windowed;
    m_mode = enter ? Mode::entering : Mode::leaving;
    if (enter) {
        m_flags.fullScreen.set(true);
        // Entered from its own button, the toolbar keeps the focus and stays.
        m_flags.toolbarShown.set(m_toolbarFocus);
        showHint();
    }
    m_timer.cancel();
    m_timer = m_executor->postAfter(kTimeout, [this, alive = m_alive] {
        if (const auto window = alive.lock(); window && inTransition()) {
            changeEnded(window->isFullScreen());
        }
    });
    m_window.requestFullScreen(enter);
}

void FullScreenFlow::reported(bool on)
{
    if (inTransition() && on == (m_mode == Mode::entering)) {
        changeEnded(on);
    }
}

void FullScreenFlow::changeEnded(bool fullScreenNow)
{
    m_timer.cancel();
    const bool entering = m_mode == Mode::entering;
    m_mode = fullScreenNow ? Mode::fullScreen : Mode::windowed;
    if (!fullScreenNow) {
        m_flags.fullScreen.set(false);
        m_flags.toolbarShown.set(true);
        m_flags.hintShown.set(false);
    }
    if (entering) {
        if (!fullScreenNow) {
            m_hintTimer.cancel();
        }
        takeHeld();
        return;
    }
    // Left full screen, or failed to: the message waiting for it shows
    // either way, and so does one held during a failed exit (unlogged, as
    // it always was).
    if (m_ending == Ending::afterLeaving || (fullScreenNow && m_ending == Ending::held)) {
        m_ending = Ending::shown;
        m_window.showDisconnected(m_endReason);
    }
    if (!fullScreenNow) {
        takeHeld();
    }
}

void FullScreenFlow::takeHeld()
{
    if (m_ending == Ending::held) {
        m_ending = Ending::none;
        const std::string reason = m_endReason;
        end(reason);
    }
}

void FullScreenFlow::disconnected(const std::string& reason)
{
    if (m_ending != Ending::none) {
        return;
    }
    if (inTransition()) {
        m_ending = Ending::held;
        m_endReason = reason;
        return;
    }
    end(reason);
}

void FullScreenFlow::end(const std::string& reason)
{
    if (reason.empty()) {
        m_window.closeAtSessionEnd();
        return;
    }
    m_endReason = reason;
    m_ending = m_mode == Mode::windowed ? Ending::shown : Ending::afterLeaving;
    m_window.prepareDisconnected(reason);
    if (m_ending == Ending::shown) {
        m_window.showDisconnected(reason);
        return;
    }
    // The message follows the exit from full screen; should the window
    // manager never report it, the change's time-out ends it all the same.
    toggle();
}

void FullScreenFlow::pointerMoved(double distanceBelowTop)
{
    m_pointerDistance = distanceBelowTop;
    if (!m_flags.fullScreen.get()) {
        return;
    }
    // A focused control keeps the toolbar as an open menu does.
    revealFor(distanceBelowTop, m_flags.menuOpen.get() || m_toolbarFocus);
}

void FullScreenFlow::revealFor(double distanceBelowTop, bool held)
{
    const auto shown =
        viewerGeometry::revealToolbar(distanceBelowTop, m_flags.toolbarShown.get(), held);
    if (shown) {
        m_flags.toolbarShown.set(*shown);
    }
}

void FullScreenFlow::toolbarFocus(bool focused)
{
    m_toolbarFocus = focused;
    if (!m_flags.fullScreen.get()) {
        return;
    }
    if (focused) {
        m_flags.toolbarShown.set(true);
        return;
    }
    // The focus left: the toolbar goes as the pointer would have it.
    revealFor(m_pointerDistance.value_or(std::numeric_limits<double>::infinity()),
              m_flags.menuOpen.get());
}

void FullScreenFlow::pointerExited(bool acrossTopEdge)
{
    if (m_flags.fullScreen.get() && acrossTopEdge && !m_flags.toolbarShown.get()) {
        m_flags.toolbarShown.set(true);
    }
}

void FullScreenFlow::showHint()
{
    m_flags.hintShown.set(true);
    m_hintTimer.cancel();
    m_hintTimer = m_executor->postAfter(kHintSeconds, [this, alive = m_alive] {
        if (alive.lock()) {
            m_flags.hintShown.set(false);
        }
    });
}

void FullScreenFlow::stop()
{
    m_stopped = true;
    m_timer.cancel();
    m_hintTimer.cancel();
}

}  // namespace app
