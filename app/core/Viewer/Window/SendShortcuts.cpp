#include "app/core/Viewer/Window/SendShortcuts.hpp"

#include <utility>

#include "kit/Input/KeyMapper.hpp"
#include "kit/Store/SettingsStore.hpp"

#include "app/core/Viewer/State/ViewerState.hpp"
#include "app/core/Viewer/Window/WindowInput.hpp"
#include "app/core/Viewer/Window/WindowPresentation.hpp"

namespace app {

SendShortcuts::SendShortcuts(ViewerState& state, std::shared_ptr<kit::SettingsStore> store,
                             ShortcutCapture& capture)
    : m_state(state), m_store(std::move(store)), m_capture(capture)
{}

void SendShortcuts::attach(WindowInput& input, WindowPresentation& presentation)
{
    m_input = &input;
    m_presentation = &presentation;
}

void SendShortcuts::toggle()
{
    // It follows what the toolbar shows: a window that waits for the
    // desktop, or whose shortcuts the desktop took back, shows it off, and
    // the toggle asks anew.
    const bool on = !m_state.sendShortcuts().get();
    if (on && m_finished) {
        return;
    }
    if (on && !m_capture.start()) {
        if (m_presentation != nullptr) {
            m_presentation->explainShortcutCapture();
        }
        return;
    }
    if (on && m_capture.answeredByDesktop()) {
        ask(true);
        return;
    }
    m_asked = false;
    m_storeWhenOn = false;
    set(on);
    m_store->updateInBackground([on](kit::Settings& settings) { settings.captureSystemKeys = on; });
    if (!on) {
        m_capture.stopUnlessWanted();
    }
}

void SendShortcuts::takeStored()
{
    const bool stored = m_store->settings().captureSystemKeys;
    if (!stored) {
        // Turned off in the settings, which saved it: a capture that is on,
        // or a request still waiting for the desktop, ends with the choice.
        if (m_state.sendShortcuts().get() || m_asked) {
            m_asked = false;
            m_storeWhenOn = false;
            set(false);
            m_capture.stopUnlessWanted();
        }
        return;
    }
    if (m_finished || m_state.sendShortcuts().get() || m_asked) {
        return;
    }
    if (m_capture.start()) {
        if (m_capture.answeredByDesktop()) {
            ask(false);
        } else {
            set(true);
        }
    }
}

void SendShortcuts::ask(bool store)
{
    // A request the desktop left unanswered or took back goes anew.
    if (m_asked && m_capture.target() == this) {
        setShortcutCapture(false);
    }
    m_asked = true;
    m_storeWhenOn = store;
    update();
}

void SendShortcuts::captureAnswered(bool active)
{
    if (active) {
        if (m_asked && !m_finished) {
            m_asked = false;
            apply(true);
            if (std::exchange(m_storeWhenOn, false)) {
                m_store->updateInBackground(
                    [](kit::Settings& settings) { settings.captureSystemKeys = true; });
            }
        }
        return;
    }
    if (m_state.sendShortcuts().get()) {
        // The desktop took its shortcuts back: shown off, and asked for
        // again the next time the window captures.
        apply(false);
        m_asked = true;
        return;
    }
    if (m_asked) {
        // Refused: it stays off and the window gives the capture back.
        m_asked = false;
        m_storeWhenOn = false;
        update();
        m_capture.stopUnlessWanted();
    }
}

void SendShortcuts::set(bool on)
{
    apply(on);
    update();
}

void SendShortcuts::apply(bool on)
{
    m_state.sendShortcuts().set(on);
    if (const auto view = m_state.view()) {
        view->mapper().setForwardsShortcuts(on);
    }
}

void SendShortcuts::update()
{
    ShortcutCapture::WindowFacts facts;
    facts.sendShortcuts = m_state.sendShortcuts().get() || m_asked;
    facts.active = m_input != nullptr && m_input->isActive();
    facts.finished = m_finished;
    facts.sendsInput = !m_state.viewOnly().get() && !m_state.reconnecting().get();
    facts.dialogShown = m_input != nullptr && m_input->dialogShown();
    facts.minimized = m_input != nullptr && m_input->windowMinimized();
    if (m_capture.updateTarget(*this, facts) == ShortcutCapture::Step::turnOff) {
        // The stored choice stays: it works again where capturing does.
        m_asked = false;
        apply(false);
        m_capture.stopUnlessWanted();
    }
}

void SendShortcuts::setShortcutCapture(bool on)
{
    if (m_input != nullptr) {
        m_input->setShortcutCapture(on);
    }
}

bool SendShortcuts::wantsShortcuts() const
{
    return !m_finished && (m_state.sendShortcuts().get() || m_asked);
}

}  // namespace app
