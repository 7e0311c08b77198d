#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/Discovery/WakeList.hpp"
#include "kit/Net/Peer.hpp"
#include "kit/Util/Observable.hpp"

#include "app/core/Main/ComputerDirectory.hpp"
#include "app/core/Main/ConnectFlow.hpp"
#include "app/core/Main/DeviceRow.hpp"
#include "app/core/Main/MainModelServices.hpp"
#include "app/core/Main/MessageAlert.hpp"
#include "app/core/Main/PromptCenter.hpp"
#include "app/core/Settings/SettingsDraft.hpp"

namespace kit {
class ClipboardRelay;
class RemoteSession;
class SettingsStore;
}  // namespace kit

namespace app {

// The main window's model, one for the whole program: a thin composition
// of two pieces, each with its own state. Which sheet is open is not the
// model's: the window's presenter keeps it (MainDialogs).
//
// - ComputerDirectory: the computers the list shows and everything they are
//   built from: discovery's peers, remembered computers and their sign-ins,
//   typed addresses and what they resolve to, Tailscale peers, waking, this
//   computer's addresses, the 5 s tick, looking again, the selection as the
//   list reports it, the rows and the list's commands (rename, pin, forget,
//   remove).
// - ConnectFlow: connecting to a row or a typed address, the sign-in and its
//   questions (the prompt centre), the busy note, opening the viewer with
//   the focus rule, the reconnect source, and the alerts.
// - MainModel itself: making and wiring the two (a woken computer that
//   answers is connected to; waking waits while an attempt runs), this
//   computer's name, the status line, a saved settings change, start and
//   shut-down in order.
//
// Main thread only, like every observer it calls. Observed fields tell their
// observers only of real changes, except alert() and waking(), whose every
// assignment is news.
class MainModel final
{
public:
    using ViewerHook = ConnectFlow::ViewerHook;

    static constexpr double kTickInterval = ComputerDirectory::kTickInterval;
    static constexpr double kBusyNoteSeconds = ConnectFlow::kBusyNoteSeconds;
    static constexpr std::size_t kMaxNameLength = ComputerDirectory::kMaxNameLength;
    static constexpr double kShutdownWait = ConnectFlow::kShutdownWait;

    // Starts nothing: no thread, socket, timer or file write.
    static std::shared_ptr<MainModel> create(std::shared_ptr<kit::SettingsStore> store,
                                             std::shared_ptr<kit::ClipboardRelay> clipboard,
                                             MainModelServices services);
    MainModel(const MainModel&) = delete;
    MainModel& operator=(const MainModel&) = delete;

    ComputerDirectory& directory() { return *m_directory; }
    ConnectFlow& connection() { return *m_connect; }

    const std::shared_ptr<kit::SettingsStore>& store() const { return m_store; }
    PromptCenter& prompts() { return m_connect->prompts(); }
    const std::shared_ptr<kit::ClipboardRelay>& clipboard() const { return m_clipboard; }

    // Observed fields, each kept by the piece it names.
    kit::Observable<std::vector<kit::Peer>>& peers() { return m_directory->peers(); }
    kit::Observable<bool>& discoveryUnavailable() { return m_directory->discoveryUnavailable(); }
    kit::Observable<std::vector<std::string>>& addresses() { return m_directory->addresses(); }
    kit::Observable<std::optional<std::string>>& lookStatus() { return m_directory->lookStatus(); }
    kit::Observable<bool>& looking() { return m_directory->looking(); }
    kit::Observable<bool>& showTailscaleTip() { return m_directory->showTailscaleTip(); }
    kit::Observable<std::vector<DeviceRow>>& shownRows() { return m_directory->shownRows(); }
    kit::Observable<std::set<std::string>>& remembered() { return m_directory->remembered(); }
    kit::Observable<kit::WakeList>& waking() { return m_directory->waking(); }
    kit::Observable<std::map<std::string, std::string>>& manualResolved()
    {
        return m_directory->manualResolved();
    }
    kit::Observable<std::optional<std::string>>& selection() { return m_directory->selection(); }
    kit::Observable<std::optional<std::string>>& connectingTo()
    {
        return m_connect->connectingTo();
    }
    kit::Observable<std::optional<std::string>>& busyNote() { return m_connect->busyNote(); }
    kit::Observable<std::optional<MessageAlert>>& alert() { return m_connect->alert(); }
    // This computer's name as the settings give it.
    kit::Observable<std::string>& displayName() { return m_displayName; }

    void setViewerHook(ViewerHook hook) { m_connect->setViewerHook(std::move(hook)); }
    const std::shared_ptr<DiscoveryService>& discovery() const { return m_directory->discovery(); }

    std::vector<DeviceRow> rows() const { return m_directory->rows(); }
    std::string emptyText() const { return m_directory->emptyText(); }
    // The text under the list: the busy note, the attempt under way, or this
    // computer's addresses.
    std::string statusLine() const;
    // Whether an alert or a sign-in question is up.
    bool askingSomething() const { return m_connect->askingSomething(); }

    void connectSelected();
    void rename(const DeviceRow& row, const std::optional<std::string>& name)
    {
        m_directory->rename(row, name);
    }
    void forget(const DeviceRow& row) { m_directory->forget(row); }
    // Pins the row's computer to the top of the list, or unpins it.
    void setFavourite(const DeviceRow& row, bool favourite)
    {
        m_directory->setFavourite(row, favourite);
    }
    bool isManual(const DeviceRow& row) const { return m_directory->isManual(row); }
    void removeManual(const DeviceRow& row) { m_directory->removeManual(row); }
    void settingsChanged(SettingsChange change);

    void connect(const DeviceRow& row, bool asked) { m_connect->connect(row, asked); }
    void connect(const std::string& addressText) { m_connect->connect(addressText); }
    void cancelConnect() { m_connect->cancelConnect(); }
    ReconnectSource reconnectSource() { return m_connect->reconnectSource(); }

    void start() { m_directory->start(); }
    void lookAgain() { m_directory->lookAgain(); }
    void wake(const DeviceRow& row, bool connect) { m_directory->wake(row, connect); }
    void stopWaking(const DeviceRow& row) { m_directory->stopWaking(row); }

    // At quit: stops discovery and the tick, then the sign-in, answers every
    // open question, and waits up to kShutdownWait for the sign-ins to end.
    void shutdown();

private:
    MainModel(std::shared_ptr<kit::SettingsStore> store,
              std::shared_ptr<kit::ClipboardRelay> clipboard, MainModelServices services);

    const std::shared_ptr<kit::SettingsStore> m_store;
    const std::shared_ptr<kit::ClipboardRelay> m_clipboard;
    const std::function<bool()> m_shortcutsCapturable;
    const std::shared_ptr<ComputerDirectory> m_directory;
    const std::shared_ptr<ConnectFlow> m_connect;
    kit::Observable<std::string> m_displayName;
};

}  // namespace app
