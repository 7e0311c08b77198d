#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/Discovery/TailscaleSilence.hpp"
#include "kit/Discovery/WakeList.hpp"
#include "kit/Net/IPAddr.hpp"
#include "kit/Net/Peer.hpp"
#include "kit/Util/Observable.hpp"
#include "kit/Util/Offload.hpp"
#include "kit/Util/Subscription.hpp"

#include "app/core/Main/DeviceRow.hpp"
#include "app/core/Main/MainModelServices.hpp"
#include "app/core/Main/RememberedLookup.hpp"

namespace kit {
class SettingsStore;
}

namespace app {

// The computers the main window lists: the peers discovery hears, the
// remembered computers and which of them hold a sign-in (asked of the store
// by its RememberedLookup), the addresses typed by hand and what they
// resolve to, the Tailscale peers, the computers being woken, this
// computer's own addresses, the rows built from all of these, and what the
// list's view tells of its selection. It knows nothing of connecting: what it needs from the
// connect flow comes through Hooks.
//
// Its file is longer than most because what it keeps is one job, the
// list's inputs: each of them changes the same rows and selection and most
// of them ask the same discovery service again, so a part taken out would
// need the rows, the selection and discovery handed back to it.
//
// Main thread only. Blocking work (the secret store, name look-ups, the
// Tailscale command) runs through a kit::Offload; results come back through
// the executor while the directory lives, and generations drop results that a
// newer request made stale. Timed work (the 5 s tick, the look-again texts)
// holds the directory weakly.
class ComputerDirectory final : public std::enable_shared_from_this<ComputerDirectory>
{
public:
    // What the directory asks of the connect flow above it.
    struct Hooks
    {
        // Whether a connection attempt is under way; waking waits until it ends.
        std::function<bool()> connecting;
        // A woken computer that was to be connected to has answered.
        std::function<void(const DeviceRow& row)> arrived;
        // Shows an alert of the main window.
        std::function<void(std::string message)> alert;
    };

    static constexpr double kTickInterval = 5.0;
    static constexpr std::size_t kMaxNameLength = 64;

    // Starts nothing: no thread, socket, timer or file write.
    static std::shared_ptr<ComputerDirectory> create(std::shared_ptr<kit::SettingsStore> store,
                                                     MainModelServices services);
    ComputerDirectory(const ComputerDirectory&) = delete;
    ComputerDirectory& operator=(const ComputerDirectory&) = delete;

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    kit::Observable<std::vector<kit::Peer>>& peers() { return m_peers; }
    kit::Observable<bool>& discoveryUnavailable() { return m_discoveryUnavailable; }
    kit::Observable<std::vector<std::string>>& addresses() { return m_addresses; }
    kit::Observable<std::optional<std::string>>& lookStatus() { return m_lookStatus; }
    kit::Observable<bool>& looking() { return m_looking; }
    kit::Observable<bool>& showTailscaleTip() { return m_showTailscaleTip; }
    // Published whenever what the rows show changed, and only then.
    kit::Observable<std::vector<DeviceRow>>& shownRows() { return m_shownRows; }
    kit::Observable<std::set<std::string>>& remembered() { return m_remembered; }
    kit::Observable<kit::WakeList>& waking() { return m_waking; }
    kit::Observable<std::map<std::string, std::string>>& manualResolved()
    {
        return m_manualResolved;
    }
    // The selected computer, as the list's view reports it: the view holds
    // the selection (keeping it across list updates and dropping it with its
    // row) and sets this on every change; nothing else does.
    kit::Observable<std::optional<std::string>>& selection() { return m_selection; }
    // The row the list selects by itself: set once in the directory's life,
    // to the first row of the first peer list that brings rows while nothing
    // is selected.
    kit::Observable<std::optional<std::string>>& autoSelection() { return m_autoSelection; }

    // The discovery service once start() has started it.
    const std::shared_ptr<DiscoveryService>& discovery() const { return m_discovery; }

    // The rows of the computer list, built afresh on every read.
    std::vector<DeviceRow> rows() const;
    // The selected row, when it is listed.
    std::optional<DeviceRow> selectedRow() const;
    // The text of an empty list.
    std::string emptyText() const;
    // The current address and port of a host heard on the network.
    std::optional<kit::Peer> peer(const std::string& hostId) const;

    void rename(const DeviceRow& row, const std::optional<std::string>& name);
    void forget(const DeviceRow& row);
    void setFavourite(const DeviceRow& row, bool favourite);
    bool isManual(const DeviceRow& row) const;
    void removeManual(const DeviceRow& row);

    // Starts discovery, the peer lists, the manual-address resolution and
    // the 5 s tick; only the first call does anything.
    void start();
    void lookAgain();
    // Asks discovery for fresh answers, when it runs.
    void refreshDiscovery();
    void refreshTailscale();
    void refreshManualResolved();
    // Someone signed in: which computers hold a sign-in may have changed.
    void signedIn();
    // Tells the rows' observers when what the rows show has changed.
    void rowsMayHaveChanged();

    // Sends the magic packet to an offline remembered computer; `connect`:
    // connect to it when it answers.
    void wake(const DeviceRow& row, bool connect);
    void stopWaking(const DeviceRow& row);

    // Stops discovery and the tick.
    void shutdown();

private:
    ComputerDirectory(std::shared_ptr<kit::SettingsStore> store, MainModelServices services);

    // Runs `work` off the main thread and hands its value to `done` on the
    // main thread while the directory lives; nothing when the work failed or
    // no thread could be started.
    template <class T>
    void background(std::function<T()> work,
                    std::function<void(ComputerDirectory&, std::optional<T>)> done)
    {
        m_offload.run<T, ComputerDirectory>(std::move(work), weak_from_this(), std::move(done));
    }

    void takePeers(const std::vector<kit::Peer>& list);
    void scheduleTick();
    void tick();
    void refreshAddresses();
    void useTailscalePeers(const std::vector<kit::IPAddr>& addresses);
    void checkWaking();

    void seeKnownHosts(const std::vector<kit::Peer>& list);
    // The manual entries whose host (or resolved address) is the row's.
    std::vector<std::string> manualEntriesOf(const DeviceRow& row) const;

    const std::shared_ptr<kit::SettingsStore> m_store;
    const MainModelServices m_services;
    // Look-ups and store reads, which end by themselves.
    kit::Offload m_offload;
    Hooks m_hooks;

    kit::Observable<std::vector<kit::Peer>> m_peers;
    kit::Observable<bool> m_discoveryUnavailable{false};
    kit::Observable<std::vector<std::string>> m_addresses;
    kit::Observable<std::optional<std::string>> m_lookStatus;
    kit::Observable<bool> m_looking{false};
    int m_look = 0;
    kit::Observable<bool> m_showTailscaleTip{false};
    kit::TailscaleSilence m_silence;
    std::vector<kit::IPAddr> m_tailscaleOnline;
    kit::Observable<std::vector<DeviceRow>> m_shownRows;
    kit::Observable<std::set<std::string>> m_remembered;
    kit::Observable<kit::WakeList> m_waking;
    kit::Observable<std::map<std::string, std::string>> m_manualResolved;
    kit::Observable<std::optional<std::string>> m_selection;
    kit::Observable<std::optional<std::string>> m_autoSelection;

    std::shared_ptr<DiscoveryService> m_discovery;
    kit::Subscription m_peerWatch;
    kit::TimerHandle m_tickTimer;
    bool m_tailscaleRunning = false;
    bool m_started = false;
    bool m_shutDown = false;
    int m_manualRefreshGeneration = 0;
    // Reads m_peers and uses m_offload: declared after them.
    const std::shared_ptr<RememberedLookup> m_rememberedLookup;
};

}  // namespace app
