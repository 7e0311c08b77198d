/*
 * Implements ViewerState's operations. Each choice updates an observable or the session, then
 * queues a settings change through the store's updateInBackground without waiting for it. create
 * reads the settings once and hands them to the constructor; PassKey is private, so only
 * ViewerState's own members can call that constructor. Steps that touch the picture view are
 * skipped once its weak pointer has expired.
 */
#include "app/core/Viewer/State/ViewerState.hpp"

#include <string>
#include <utility>

#include "kit/Input/KeyMapper.hpp"
#include "kit/Input/KeyOutput.hpp"
#include "kit/Store/Settings.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Transfer/FileTransfer.hpp"
#include "kit/Transfer/TransferNames.hpp"
#include "kit/Viewer/RemoteSession.hpp"

namespace app {

std::shared_ptr<ViewerState> ViewerState::create(std::shared_ptr<kit::RemoteSession> session,
                                                 std::shared_ptr<kit::SettingsStore> store)
{
    const kit::Settings settings = store->settings();
    return std::make_shared<ViewerState>(PassKey{}, std::move(session), std::move(store), settings);
}

ViewerState::ViewerState(PassKey, std::shared_ptr<kit::RemoteSession> session,
                         std::shared_ptr<kit::SettingsStore> store, const kit::Settings& settings)
    : m_session(std::move(session)), m_store(std::move(store))
{
    // Fit comes from this host's remembered view if there is one, else from the global default;
    // type characters always comes from the global setting.
    const auto remembered = settings.views.find(m_session.get()->hostId());
    const bool known = remembered != settings.views.end();
    m_fit.set(known ? remembered->second.fit : settings.fitToWindow);
    m_typeCharacters.set(settings.typeCharacters);
}

void ViewerState::adopt(std::shared_ptr<kit::RemoteSession> successor)
{
    m_session.set(std::move(successor));
}

void ViewerState::setQuality(kit::Quality quality)
{
    // The session is told first, then quality is saved as the global default and recorded in this
    // host's view.
    m_session.get()->setQuality(quality);
    rememberView(std::nullopt,
                 [quality](kit::Settings& settings) { settings.quality = kit::numberOf(quality); });
}

void ViewerState::setFit(bool fit)
{
    m_fit.set(fit);
    rememberView(std::nullopt, [fit](kit::Settings& settings) { settings.fitToWindow = fit; });
}

void ViewerState::chooseDisplay(int id)
{
    m_session.get()->selectDisplay(id);
    rememberView(id);
}

void ViewerState::rememberView(std::optional<int> display,
                               std::function<void(kit::Settings&)> change)
{
    // Host, quality, fit and display are read now, on the calling thread, and captured by value
    // for the update that runs later.
    const auto& session = m_session.get();
    std::string host = session->hostId();
    const kit::Quality quality = session->quality().get();
    const bool fit = m_fit.get();
    if (!display) {
        display = session->shownDisplay();
    }
    m_store->updateInBackground([host = std::move(host), quality, fit, display,
                                 change = std::move(change)](kit::Settings& settings) {
        // The change is applied even when no view ends up being recorded.
        if (change) {
            change(settings);
        }
        std::optional<int> shown = display;
        // Example: no display was given, the session shows none, and the host has no earlier
        // entry; the update applies only `change` and records no view.
        if (!shown) {
            const auto before = settings.views.find(host);
            if (before == settings.views.end()) {
                return;
            }
            shown = before->second.display;
        }
        // Replaces the host's whole entry with the captured quality and fit.
        settings.views[host] = kit::HostView(*shown, quality, fit);
    });
}

void ViewerState::setTypeCharacters(bool on)
{
    m_typeCharacters.set(on);
    // The picture view's mapper follows at once, but only if the view still exists.
    if (const auto picture = view()) {
        picture->mapper().setTypeCharacters(on);
    }
    m_store->updateInBackground([on](kit::Settings& settings) { settings.typeCharacters = on; });
}

void ViewerState::applySettings(SettingsChange change)
{
    // Reads the settings fresh; each flag in `change` is applied on its own. Type characters is
    // stored even without a picture view.
    const kit::Settings settings = m_store->settings();
    const auto picture = view();
    if (change.has(SettingsChange::kTypeCharacters)) {
        m_typeCharacters.set(settings.typeCharacters);
        if (picture) {
            picture->mapper().setTypeCharacters(settings.typeCharacters);
        }
    }
    if (change.has(SettingsChange::kCommandSendsControl) && picture) {
        picture->mapper().setCommandSendsControl(settings.commandSendsControl);
    }
    if (change.has(SettingsChange::kSmooth) && picture) {
        picture->setSmooth(settings.smoothScaling);
        picture->updateFilters();
    }
}

void ViewerState::send(kit::KeyCombo combo)
{
    std::vector<kit::KeyOutput> output;
    // Each key event from the combination becomes a KeyOutput, and all of them go to the session
    // in a single send call.
    for (const auto& key : kit::messages(combo)) {
        output.emplace_back(key);
    }
    m_session.get()->send(output);
}

void ViewerState::openFolder(const std::filesystem::path& folder)
{
    const auto& session = *m_session.get();
    // The fallback is an empty path when the session has no file transfer.
    const std::filesystem::path receive =
        session.files() ? session.files()->receiveFolder() : std::filesystem::path();
    const auto chosen = kit::TransferNames::realFolderOr(folder, receive);
    // Nothing opens without an installed opener or when no folder was chosen.
    if (m_openFolder && !chosen.empty()) {
        m_openFolder(chosen);
    }
}

}  // namespace app
