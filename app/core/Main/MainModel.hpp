#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "kit/Discovery/TailscaleSilence.hpp"
#include "kit/Discovery/WakeList.hpp"
#include "kit/Handshake/ViewerSession.hpp"
#include "kit/Net/IPAddr.hpp"
#include "kit/Net/Peer.hpp"
#include "kit/Util/Observable.hpp"
#include "kit/Util/Offload.hpp"
#include "kit/Util/Subscription.hpp"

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

// What a viewer window gets for signing in again after a lost connection.
// Both closures are for the main thread and hold the model weakly: once it
// is gone, `peer` gives nothing and `signedIn` does nothing.
struct ReconnectSource
{
    struct Address
    {
        kit::IPAddr address;
        std::uint16_t port = 0;
    };

    std::shared_ptr<kit::SettingsStore> store;
    // The current address and port of a host, by its id.
    std::function<std::optional<Address>(const std::string& hostId)> peer;
    // The viewer signed in again: remembered sign-ins may have changed.
    std::function<void()> signedIn;
};

// The main window's model: the computers heard and remembered, the
// selection, connecting with the sign-in's questions, waking, the status
// line, and the sheets and alerts. One instance lives for the whole program.
//
// Main thread only, like every observer it calls. Blocking work (name
// look-ups, the secret store, the Tailscale command, the sign-in) runs
// through a kit::Offload over MainModelServices::offload, on threads of its
// own, which touch only what they were handed; results come back through the executor, and the
// generations below drop results that a newer request made stale. Timed
// work (the 5 s tick, the look-again texts, the busy note) holds the model
// weakly.
//
// Observed fields tell their observers only of real changes, except alert()
// and waking(), whose every assignment is news.
class MainModel final : public std::enable_shared_from_this<MainModel>
{
public:
    // Called with each signed-in session and whether its window may take the
    // focus; installed by the application.
    using ViewerHook = std::function<void(std::shared_ptr<kit::RemoteSession>, bool activate)>;

    static constexpr double kTickInterval = 5.0;
    static constexpr double kBusyNoteSeconds = 4.0;
    static constexpr std::size_t kMaxNameLength = 64;
    static constexpr std::string_view kNotValid = " is not a valid address or could not be found.";
    // How long shutdown() waits for the sign-ins it stopped to end: one still
    // unwinding when the program ends could reach what the end destroys.
    static constexpr double kShutdownWait = 1.0;

    // Starts nothing: no thread, socket, timer or file write.
    static std::shared_ptr<MainModel> create(std::shared_ptr<kit::SettingsStore> store,
                                             std::shared_ptr<kit::ClipboardRelay> clipboard,
                                             MainModelServices services);
    MainModel(const MainModel&) = delete;
    MainModel& operator=(const MainModel&) = delete;

    const std::shared_ptr<kit::SettingsStore>& store() const { return m_store; }
    PromptCenter& prompts() { return *m_prompts; }
    const std::shared_ptr<kit::ClipboardRelay>& clipboard() const { return m_clipboard; }

    // Observed fields.
    kit::Observable<std::vector<kit::Peer>>& peers() { return m_peers; }
    kit::Observable<bool>& discoveryUnavailable() { return m_discoveryUnavailable; }
    kit::Observable<std::vector<std::string>>& addresses() { return m_addresses; }
    kit::Observable<std::optional<std::string>>& connectingTo() { return m_connectingTo; }
    kit::Observable<std::optional<std::string>>& busyNote() { return m_busyNote; }
    kit::Observable<std::optional<std::string>>& lookStatus() { return m_lookStatus; }
    kit::Observable<bool>& looking() { return m_looking; }
    kit::Observable<bool>& showTailscaleTip() { return m_showTailscaleTip; }
    // The rows of the computer list as last told: published whenever what
    // they show changed (peers, remembered sign-ins, waking, or stored host
    // data), and only then.
    kit::Observable<std::vector<DeviceRow>>& shownRows() { return m_shownRows; }
    // This computer's name as the settings give it.
    kit::Observable<std::string>& displayName() { return m_displayName; }
    kit::Observable<std::set<std::string>>& remembered() { return m_remembered; }
    kit::Observable<kit::WakeList>& waking() { return m_waking; }
    kit::Observable<std::map<std::string, std::string>>& manualResolved()
    {
        return m_manualResolved;
    }
    kit::Observable<std::optional<std::string>>& selection() { return m_selection; }
    kit::Observable<std::optional<MessageAlert>>& alert() { return m_alert; }
    kit::Observable<bool>& showAddress() { return m_showAddress; }
    kit::Observable<std::optional<DeviceRow>>& renaming() { return m_renaming; }
    kit::Observable<bool>& showSettings() { return m_showSettings; }
    kit::Observable<std::string>& addressDraft() { return m_addressDraft; }
    kit::Observable<std::string>& renameDraft() { return m_renameDraft; }
    kit::Observable<std::shared_ptr<SettingsDraft>>& settingsDraft() { return m_settingsDraft; }

    void setViewerHook(ViewerHook hook) { m_openViewer = std::move(hook); }
    // The discovery service once start() has started it.
    const std::shared_ptr<DiscoveryService>& discovery() const { return m_discovery; }

    // The rows of the computer list, built afresh on every read.
    std::vector<DeviceRow> rows() const;
    // The text of an empty list.
    std::string emptyText() const;
    // The text under the list.
    std::string statusLine() const;
    // Whether a sheet, a question or an alert is up; commands wait then.
    bool sheetOnShow() const;

    // Selection and the list's commands.
    void moveSelection(int delta);
    void connectSelected();
    void startRenaming(const DeviceRow& row);
    void rename(const DeviceRow& row, const std::optional<std::string>& name);
    void forget(const DeviceRow& row);
    // Pins the row's computer to the top of the list, or unpins it.
    void setFavourite(const DeviceRow& row, bool favourite);
    bool isManual(const DeviceRow& row) const;
    void removeManual(const DeviceRow& row);
    void settingsChanged(SettingsChange change);

    // Connecting: to a row (an offline one is woken and connected to when it
    // answers), or to typed text.
    void connect(const DeviceRow& row, bool asked);
    void connect(const std::string& addressText);
    // Stops the running sign-in and takes its password question away.
    void cancelConnect();
    ReconnectSource reconnectSource();

    // Starts discovery, the peer lists, the manual-address resolution and
    // the 5 s tick; only the first call does anything.
    void start();
    void lookAgain();

    void wake(const DeviceRow& row, bool connect);
    void stopWaking(const DeviceRow& row);

    // At quit: stops discovery, the tick and the sign-in, answers every open
    // question, and waits up to kShutdownWait for the sign-ins to end.
    void shutdown();

private:
    struct Attempt
    {
        std::string name;
        std::uint16_t port = 0;
        std::optional<std::string> expectedId;
        std::optional<std::string> remember;
        bool asked = false;
        std::function<std::optional<kit::IPAddr>()> resolve;
    };
    struct TokenEntry
    {
        bool hasToken = false;
        int generation = 0;
    };

    MainModel(std::shared_ptr<kit::SettingsStore> store,
              std::shared_ptr<kit::ClipboardRelay> clipboard, MainModelServices services);

    // Runs `work` off the main thread and hands its value to `done` on the
    // main thread while the model lives; nothing when the work failed or no
    // thread could be started.
    template <class T>
    void background(std::function<T()> work, std::function<void(MainModel&, std::optional<T>)> done)
    {
        m_offload.run<T, MainModel>(std::move(work), weak_from_this(), std::move(done));
    }

    void run(Attempt attempt);
    void finishAttempt(const Attempt& attempt, double since,
                       std::optional<kit::ViewerSession> session);
    bool userWaiting(bool asked, double since) const;
    void showAlert(std::string message);
    void signedIn();

    void takePeers(const std::vector<kit::Peer>& list);
    void scheduleTick();
    void tick();
    void refreshAddresses();
    void refreshTailscale();
    void useTailscalePeers(const std::vector<kit::IPAddr>& addresses);
    void checkWaking();

    void applyRememberedCache();
    bool needsRememberedLookup() const;
    void askForRememberedLookup();
    void startRememberedLookup();
    void seeKnownHosts(const std::vector<kit::Peer>& list);
    void refreshManualResolved();
    // The manual entries whose host (or resolved address) is the row's.
    std::vector<std::string> manualEntriesOf(const DeviceRow& row) const;
    // Tells the rows' observers when what the rows show has changed.
    void rowsMayHaveChanged();

    const std::shared_ptr<kit::SettingsStore> m_store;
    const std::shared_ptr<PromptCenter> m_prompts;
    const std::shared_ptr<kit::ClipboardRelay> m_clipboard;
    const MainModelServices m_services;
    // The blocking work under way: look-ups and store reads, which end by
    // themselves, and the sign-ins, which shutdown() stops and waits for.
    kit::Offload m_offload;
    kit::Offload m_signIns;

    kit::Observable<std::vector<kit::Peer>> m_peers;
    kit::Observable<bool> m_discoveryUnavailable{false};
    kit::Observable<std::vector<std::string>> m_addresses;
    kit::Observable<std::optional<std::string>> m_connectingTo;
    kit::Observable<std::optional<std::string>> m_busyNote;
    kit::Observable<std::optional<std::string>> m_lookStatus;
    kit::Observable<bool> m_looking{false};
    int m_look = 0;
    kit::Observable<bool> m_showTailscaleTip{false};
    kit::TailscaleSilence m_silence;
    std::vector<kit::IPAddr> m_tailscaleOnline;
    kit::Observable<std::vector<DeviceRow>> m_shownRows;
    kit::Observable<std::string> m_displayName;
    kit::Observable<std::set<std::string>> m_remembered;
    kit::Observable<kit::WakeList> m_waking;
    kit::Observable<std::map<std::string, std::string>> m_manualResolved;
    kit::Observable<std::optional<std::string>> m_selection;
    kit::Observable<std::optional<MessageAlert>> m_alert;
    kit::Observable<bool> m_showAddress{false};
    kit::Observable<std::optional<DeviceRow>> m_renaming;
    kit::Observable<bool> m_showSettings{false};
    kit::Observable<std::string> m_addressDraft;
    kit::Observable<std::string> m_renameDraft;
    kit::Observable<std::shared_ptr<SettingsDraft>> m_settingsDraft;

    ViewerHook m_openViewer;
    std::shared_ptr<DiscoveryService> m_discovery;
    kit::Subscription m_peerWatch;
    kit::TimerHandle m_tickTimer;
    bool m_tailscaleRunning = false;
    bool m_autoSelected = false;
    bool m_started = false;
    bool m_shutDown = false;
    int m_manualRefreshGeneration = 0;
    std::map<std::string, TokenEntry> m_rememberedTokens;
    int m_rememberedGeneration = 0;
    bool m_rememberedLookupRunning = false;
    bool m_rememberedLookupQueued = false;
    // Stops the latest connection attempt's sign-in.
    std::stop_source m_connectStop;
};

}  // namespace app
