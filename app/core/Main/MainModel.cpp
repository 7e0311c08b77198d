/*
 * Builds the main model's two parts and ties them together. The directory is created first, then
 * the connect flow over it. The directory then gets hooks that reach the flow only through a weak
 * pointer, so neither part keeps the other alive. The model also composes the status line from the
 * flow's and the directory's observables. It forwards the Connect command to the flow and applies
 * a saved settings change to the rows, the name, the clipboard and the Tailscale lookup.
 */
#include "app/core/Main/MainModel.hpp"

#include <utility>

#include "kit/Clipboard/ClipboardRelay.hpp"
#include "kit/Store/SettingsStore.hpp"

#include "app/core/Main/MainTexts.hpp"

namespace app {

std::shared_ptr<MainModel> MainModel::create(std::shared_ptr<kit::SettingsStore> store,
                                             std::shared_ptr<kit::ClipboardRelay> clipboard,
                                             MainModelServices services)
{
    // A plain new is used because the constructor is private, and std::make_shared could not reach
    // it.
    return std::shared_ptr<MainModel>(
        new MainModel(std::move(store), std::move(clipboard), std::move(services)));
}

MainModel::MainModel(std::shared_ptr<kit::SettingsStore> store,
                     std::shared_ptr<kit::ClipboardRelay> clipboard, MainModelServices services)
    : m_store(std::move(store)),
      m_clipboard(std::move(clipboard)),
      m_shortcutsCapturable(services.shortcutsCapturable),
      m_directory(ComputerDirectory::create(m_store, services)),
      m_connect(ConnectFlow::create(m_store, m_directory, std::move(services)))
{
    // The directory sits below the flow: it reaches up only through these,
    // which hold the flow weakly.
    std::weak_ptr<ConnectFlow> flow = m_connect;
    m_directory->setHooks(ComputerDirectory::Hooks{
        .connecting =
            [flow] {
                const auto connect = flow.lock();
                // If the flow has already been destroyed, this counts as not connecting.
                return connect && connect->connectingTo().get().has_value();
            },
        .arrived =
            [flow](const DeviceRow& row) {
                if (const auto connect = flow.lock()) {
                    // A computer that arrives is connected to with false as the second argument,
                    // whereas connectSelected passes true. If the flow is gone, the arrival is
                    // dropped.
                    connect->connect(row, false);
                }
            },
        .alert =
            [flow](std::string message) {
                if (const auto connect = flow.lock()) {
                    connect->showAlert(std::move(message));
                }
            },
    });
    m_displayName.set(m_store->settings().displayName);
}

std::string MainModel::statusLine() const
{
    if (const auto& note = m_connect->busyNote().get()) {
        return *note;
    }
    if (const auto& name = m_connect->connectingTo().get()) {
        return mainTexts::connectingTo(*name);
    }
    std::string line;
    for (const auto& address : m_directory->addresses().get()) {
        if (!line.empty()) {
            line += ", ";
        }
        line += address;
    }
    if (!line.empty()) {
        line += mainTexts::kAddressesEnd;
    }
    return line + std::string(mainTexts::kViewingOnly);
}

void MainModel::connectSelected()
{
    if (const auto row = m_directory->selectedRow()) {
        m_connect->connect(*row, true);
    }
}

void MainModel::settingsChanged(SettingsChange change)
{
    m_directory->rowsMayHaveChanged();
    // Every value is read back from the store, so the change itself only decides whether the
    // shortcuts check below runs.
    const kit::Settings settings = m_store->settings();
    m_displayName.set(settings.displayName);
    if (m_clipboard) {
        m_clipboard->setEnabled(settings.shareClipboard);
    }
    m_directory->refreshTailscale();
    // The alert is raised only when the change touched Send shortcuts, the stored setting is on,
    // and shortcutsCapturable returns false. It is put in place of the flow's current alert.
    if (change.has(SettingsChange::kSendShortcuts) && settings.captureSystemKeys &&
        !m_shortcutsCapturable()) {
        m_connect->alert().replace(
            MessageAlert::make(std::string(mainTexts::kShortcutsUnavailableTitle),
                               std::string(mainTexts::kShortcutsUnavailable)));
    }
}

void MainModel::shutdown()
{
    // The directory goes first, so discovery and the tick are stopped before the flow ends the
    // sign-in.
    m_directory->shutdown();
    m_connect->shutdown();
}

}  // namespace app
