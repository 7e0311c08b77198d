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
    set(on);
    m_store->updateInBackground([on](kit::Settings& settings) { settings.captureSystemKeys = on; });
    if (!on) {
        m_capture.stopUnlessWanted();
    }
}

void SendShortcuts::takeStored()
{
    const bool stored = m_store->settings().captureSystemKeys;
    if (!stored && m_state.sendShortcuts().get()) {
        set(false);
        m_capture.stopUnlessWanted();
        return;
    }
    if (m_finished || m_state.sendShortcuts().get() || !stored) {
        return;
    }
    if (m_capture.start()) {
        set(true);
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
    facts.sendShortcuts = m_state.sendShortcuts().get();
    facts.active = m_input != nullptr && m_input->isActive();
    facts.finished = m_finished;
    facts.sendsInput = !m_state.viewOnly().get() && !m_state.reconnecting().get();
    facts.dialogShown = m_input != nullptr && m_input->dialogShown();
    facts.minimized = m_input != nullptr && m_input->isMinimized();
    if (m_capture.updateTarget(*this, facts) == ShortcutCapture::Step::turnOff) {
        // The stored choice stays: it works again where capturing does.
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

bool SendShortcuts::wantsShortcuts() const { return !m_finished && m_state.sendShortcuts().get(); }

}  // namespace app
