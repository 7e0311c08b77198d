/*
 * Keeps the main window's computer list. It merges the peers discovery hears with the known hosts,
 * favourites, names and hand-added addresses in the settings store, producing DeviceRow values. It
 * republishes them into m_shownRows whenever something they depend on changes, through
 * rowsMayHaveChanged(). start() runs once: it subscribes to discovery and arms a repeating tick
 * that refreshes own addresses, Tailscale peers and pending wake-ups. Slow work (resolving
 * hand-added names, saving seen hosts, asking for Tailscale peers) goes through background(). Its
 * completion gets the directory and an optional result, treated as empty when absent. Posted
 * callbacks hold only weak pointers, so results arriving after the directory is gone are dropped.
 */
#include "app/core/Main/ComputerDirectory.hpp"

#include <algorithm>
#include <utility>

#include "kit/Discovery/ComputerList.hpp"
#include "kit/Net/NetInterface.hpp"
#include "kit/Net/NetPolicy.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Wire/Proto.hpp"

#include "app/core/Main/MainTexts.hpp"

namespace app {

namespace {

// Only the ASCII letters A to Z are folded, so "PC.Local" equals "pc.LOCAL" but any other byte
// must match exactly. ranges::equal also requires equal lengths.
bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        return lower(x) == lower(y);
    });
}

}  // namespace

// The directory is always owned by a shared_ptr, so the weak_from_this() calls in start(),
// scheduleTick() and lookAgain() have an owner to lock.
std::shared_ptr<ComputerDirectory> ComputerDirectory::create(
    std::shared_ptr<kit::SettingsStore> store, MainModelServices services)
{
    return std::shared_ptr<ComputerDirectory>(
        new ComputerDirectory(std::move(store), std::move(services)));
}

// m_offload reads m_services after it has been moved into the member. This works only while
// m_services is declared before m_offload. The remembered-lookup callback captures `this`, stores
// the new remembered set and republishes the rows.
ComputerDirectory::ComputerDirectory(std::shared_ptr<kit::SettingsStore> store,
                                     MainModelServices services)
    : m_store(std::move(store)),
      m_services(std::move(services)),
      m_offload(m_services.executor, m_services.offload),
      m_rememberedLookup(RememberedLookup::create(m_store, m_offload, m_peers,
                                                  [this](std::set<std::string> remembered) {
                                                      m_remembered.set(std::move(remembered));
                                                      rowsMayHaveChanged();
                                                  }))
{
    // This runs before start(), so the first rows come from the settings store alone, before any
    // peer has been heard.
    m_shownRows.set(rows());
}

// The rows are rebuilt and the selected id is looked up in them. A selection whose computer has
// left the list gives nothing.
std::optional<DeviceRow> ComputerDirectory::selectedRow() const
{
    const auto& selected = m_selection.get();
    if (!selected) {
        return std::nullopt;
    }
    const auto list = rows();
    const auto found = std::ranges::find(list, *selected, &DeviceRow::id);
    if (found == list.end()) {
        return std::nullopt;
    }
    return *found;
}

// Only peers heard now are searched. A known but silent host gives nothing.
std::optional<kit::Peer> ComputerDirectory::peer(const std::string& hostId) const
{
    const auto& peers = m_peers.get();
    const auto found = std::ranges::find(peers, hostId, &kit::Peer::id);
    if (found == peers.end()) {
        return std::nullopt;
    }
    return *found;
}

bool ComputerDirectory::isManual(const DeviceRow& row) const
{
    return !manualEntriesOf(row).empty();
}

void ComputerDirectory::rowsMayHaveChanged() { m_shownRows.set(rows()); }

void ComputerDirectory::refreshDiscovery()
{
    if (m_discovery) {
        (void)m_discovery->refresh();
    }
}

void ComputerDirectory::signedIn() { m_rememberedLookup->signedIn(); }

// m_shutDown makes a tick that was already dispatched return at once. Resetting m_peerWatch stops
// further takePeers() calls. m_discovery itself is kept, so the null checks elsewhere still pass.
void ComputerDirectory::shutdown()
{
    m_shutDown = true;
    m_tickTimer.cancel();
    m_peerWatch.reset();
    if (m_discovery) {
        m_discovery->stop();
    }
}

// Each call reads a fresh settings snapshot, so rows always reflect the store as it is now.
std::vector<DeviceRow> ComputerDirectory::rows() const
{
    const kit::Settings settings = m_store->settings();
    const std::set<std::string> favourites(settings.favourites.begin(), settings.favourites.end());
    const auto listed = kit::ComputerList::build(m_peers.get(), settings.knownHosts, favourites,
                                                 settings.peerNames, m_services.order);
    std::vector<DeviceRow> rows;
    rows.reserve(listed.size());
    for (const auto& computer : listed) {
        rows.push_back(DeviceRow::from(computer, m_remembered.get(), m_waking.get()));
    }
    return rows;
}

std::string ComputerDirectory::emptyText() const
{
    return mainTexts::emptyList(m_discoveryUnavailable.get(), m_services.discoveryPort);
}

void ComputerDirectory::rename(const DeviceRow& row, const std::optional<std::string>& name)
{
    // A name that cleans to the row's own name stores nothing, which clears the custom name
    // instead of saving a copy of the original.
    const std::string cleaned = kit::NetPolicy::cleanName(name.value_or(""), kMaxNameLength, "");
    m_store->setPeerName(cleaned == row.ownName ? std::nullopt : std::optional(cleaned), row.id,
                         true);
    rowsMayHaveChanged();
}

void ComputerDirectory::forget(const DeviceRow& row)
{
    // The host's wake-up is stopped before it is forgotten, so checkWaking() never reports or
    // connects to a host the user removed. m_waking is changed by copying it, editing the copy and
    // replacing it, as everywhere here.
    kit::WakeList waking = m_waking.get();
    waking.stop(row.id);
    m_waking.replace(std::move(waking));
    m_store->forgetKnownHost(row.id, true);
    rowsMayHaveChanged();
}

// A computer not heard now is matched by the address it was last seen at,
// so an address added by hand can be taken off the list while its computer
// is off too.
std::vector<std::string> ComputerDirectory::manualEntriesOf(const DeviceRow& row) const
{
    std::vector<std::string> entries;
    // A heard peer's current address is preferred; otherwise the address the row was last seen at
    // is used.
    const std::string address = row.peer ? row.peer->address.description() : row.address;
    if (address.empty()) {
        return entries;
    }
    for (const auto& entry : m_store->settings().manualHosts) {
        // An entry may name a port, so only its host part is compared. An entry that does not
        // parse is compared as it stands.
        const auto endpoint = kit::NetPolicy::parseEndpoint(entry, kit::proto::kTcpPort);
        const std::string host = endpoint ? endpoint->host : entry;
        const auto resolved = m_manualResolved.get().find(entry);
        if (equalIgnoringCase(address, host) || (resolved != m_manualResolved.get().end() &&
                                                 equalIgnoringCase(resolved->second, address))) {
            entries.push_back(entry);
        }
    }
    return entries;
}

void ComputerDirectory::removeManual(const DeviceRow& row)
{
    for (const auto& entry : manualEntriesOf(row)) {
        m_store->removeManualHost(entry, true);
    }
    rowsMayHaveChanged();
    // Re-resolving bumps the generation, so any older resolution still running cannot restore the
    // removed entries' addresses.
    refreshManualResolved();
}

void ComputerDirectory::setFavourite(const DeviceRow& row, bool favourite)
{
    m_store->setFavourite(favourite, row.id, true);
    rowsMayHaveChanged();
}

void ComputerDirectory::start()
{
    // A second call does nothing, so discovery and the tick are set up only once.
    if (m_started) {
        return;
    }
    m_started = true;
    auto discovery = m_services.makeDiscovery();
    // If discovery fails to start with a TollivaneError, m_discovery stays null and emptyText()
    // reports discovery as unavailable. Every later use checks for null, and the address,
    // Tailscale and tick setup below still runs. Other exception types propagate.
    try {
        discovery->start();
        m_discovery = std::move(discovery);
        m_peerWatch =
            m_discovery->watch([weak = weak_from_this()](const std::vector<kit::Peer>& list) {
                if (const auto self = weak.lock()) {
                    self->takePeers(list);
                }
            });
    } catch (const kit::TollivaneError&) {
        m_discoveryUnavailable.set(true);
    }
    refreshAddresses();
    refreshManualResolved();
    refreshTailscale();
    scheduleTick();
}

void ComputerDirectory::takePeers(const std::vector<kit::Peer>& list)
{
    m_peers.set(list);
    // The list's view has its new rows now, and has dropped a selection
    // whose row went.
    rowsMayHaveChanged();
    // Only the first list proposes its first row, while none is selected.
    std::optional<std::string> first;
    if (const auto& shown = m_shownRows.get(); !m_autoSelection.get() && !shown.empty()) {
        first = shown.front().id;
    }
    m_rememberedLookup->heardChanged();
    if (first && !m_selection.get()) {
        m_autoSelection.set(std::move(first));
    }
    seeKnownHosts(list);
    checkWaking();
}

void ComputerDirectory::scheduleTick()
{
    // The timer fires once and tick() re-arms it, so ticks are spaced from the end of the previous
    // one. m_tickTimer always holds the latest timer for shutdown() to cancel.
    m_tickTimer = m_services.executor->postAfter(kTickInterval, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->tick();
        }
    });
}

void ComputerDirectory::tick()
{
    if (m_shutDown) {
        return;
    }
    refreshAddresses();
    refreshTailscale();
    checkWaking();
    const std::set<std::string> gone =
        m_discovery ? m_discovery->saidGoodbye() : std::set<std::string>{};
    // The Tailscale tip is decided from the current peers, the Tailscale peers known to be online,
    // the ids that said goodbye and the current time.
    m_showTailscaleTip.set(
        m_silence.update(m_peers.get(), m_tailscaleOnline, gone, m_services.clock->now()));
    scheduleTick();
}

void ComputerDirectory::refreshAddresses()
{
    std::vector<std::string> lan;
    std::vector<std::string> tailscale;
    for (const auto& interface : m_services.interfaces()) {
        // Only up, non-loopback IPv4 interfaces count. LAN addresses are listed once each, and
        // Tailscale ones are added after all LAN ones with the suffix.
        if (!interface.isUp || interface.isLoopback || !interface.address.isV4()) {
            continue;
        }
        const std::string text = interface.address.description();
        if (kit::NetPolicy::isLan(interface.address)) {
            if (std::ranges::find(lan, text) == lan.end()) {
                lan.push_back(text);
            }
        }
        if (interface.isTailscale()) {
            tailscale.push_back(text + std::string(mainTexts::kTailscaleSuffix));
        }
    }
    lan.insert(lan.end(), tailscale.begin(), tailscale.end());
    m_addresses.set(std::move(lan));
}

void ComputerDirectory::refreshTailscale()
{
    if (!m_discovery) {
        return;
    }
    // Turning the setting off forgets the online Tailscale peers and clears discovery's extra
    // targets, but only touches discovery if it had any.
    if (!m_store->settings().findTailscalePeers) {
        m_tailscaleOnline.clear();
        if (!m_discovery->extraTargets().empty()) {
            m_discovery->setExtraTargets({});
        }
        return;
    }
    // While a query is in flight, further ticks start no other one.
    if (m_tailscaleRunning) {
        return;
    }
    // Without a Tailscale address of its own, the machine cannot reach Tailscale peers, so the
    // list is emptied without a background query.
    if (m_services.ownTailscaleAddresses().empty()) {
        useTailscalePeers({});
        return;
    }
    m_tailscaleRunning = true;
    background<std::vector<kit::TailscalePeer>>(
        m_services.tailscalePeers,
        [](ComputerDirectory& self, std::optional<std::vector<kit::TailscalePeer>> peers) {
            self.m_tailscaleRunning = false;
            std::vector<kit::IPAddr> addresses;
            for (const auto& peer : peers.value_or(std::vector<kit::TailscalePeer>{})) {
                addresses.push_back(peer.address);
            }
            self.useTailscalePeers(addresses);
        });
}

void ComputerDirectory::useTailscalePeers(const std::vector<kit::IPAddr>& addresses)
{
    // The online list is stored even without discovery, because tick() still feeds it to the
    // silence check.
    m_tailscaleOnline = addresses;
    if (!m_discovery) {
        return;
    }
    // Discovery is refreshed only when the target list actually changed, so an unchanged answer
    // every tick causes no extra traffic.
    if (m_store->settings().findTailscalePeers && m_discovery->extraTargets() != addresses) {
        m_discovery->setExtraTargets(addresses);
        (void)m_discovery->refresh();
    }
}

void ComputerDirectory::lookAgain()
{
    std::optional<double> since;
    if (m_discovery) {
        // `since` marks the refresh time, so the later count covers only peers heard in answer to
        // this look. Without discovery the count is 0.
        since = m_discovery->refresh();
    }
    // Each look gets a new number. Only the latest look's second timer clears the status, so a
    // quick second press is not cut short by the first press's timer.
    const int request = ++m_look;
    m_looking.set(true);
    m_lookStatus.set(std::string(kit::ComputerList::kLooking));
    (void)m_services.executor->postAfter(
        kit::ComputerList::kLookingSeconds, [weak = weak_from_this(), since, request] {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            self->m_looking.set(false);
            const std::size_t count =
                since && self->m_discovery ? self->m_discovery->heard(*since).size() : 0;
            self->m_lookStatus.set(kit::ComputerList::found(count));
            // The executor is reached through the model: work it holds must
            // not hold the executor itself.
            (void)self->m_services.executor->postAfter(
                kit::ComputerList::kFoundSeconds, [weak, request] {
                    if (const auto again = weak.lock(); again && again->m_look == request) {
                        again->m_lookStatus.set(std::nullopt);
                    }
                });
        });
}

void ComputerDirectory::wake(const DeviceRow& row, bool connect)
{
    // A computer that is heard now is already awake. Only a known host can be woken, because its
    // stored entry is what m_services.wake needs.
    if (row.peer) {
        return;
    }
    const kit::Settings settings = m_store->settings();
    const auto known = std::ranges::find(settings.knownHosts, row.id, &kit::KnownHost::id);
    if (known == settings.knownHosts.end()) {
        return;
    }
    // The wake request goes to the broadcast address of every interface. The host is then added to
    // the waiting list with the time and the connect flag, and discovery is refreshed to hear it
    // sooner.
    m_services.wake(*known, kit::NetInterface::broadcastAddresses(m_services.interfaces()));
    kit::WakeList waking = m_waking.get();
    waking.start(row.id, connect, m_services.clock->now());
    m_waking.replace(std::move(waking));
    rowsMayHaveChanged();
    if (m_discovery) {
        (void)m_discovery->refresh();
    }
}

void ComputerDirectory::stopWaking(const DeviceRow& row)
{
    kit::WakeList waking = m_waking.get();
    waking.stop(row.id);
    m_waking.replace(std::move(waking));
    rowsMayHaveChanged();
}

void ComputerDirectory::checkWaking()
{
    // Nothing is checked while no host is awaited, or while the connecting hook reports a
    // connection in progress.
    if (m_waking.get().count() == 0 || (m_hooks.connecting && m_hooks.connecting())) {
        return;
    }
    std::set<std::string> online;
    for (const auto& peer : m_peers.get()) {
        online.insert(peer.id);
    }
    kit::WakeList waking = m_waking.get();
    const auto outcome = waking.check(online, m_services.clock->now());
    m_waking.replace(std::move(waking));
    rowsMayHaveChanged();
    // Only the first host given up on is announced. Its name is the user's name for it, else its
    // known-host name, else the unnamed text.
    if (!outcome.gaveUp.empty()) {
        const std::string& id = outcome.gaveUp.front();
        const kit::Settings settings = m_store->settings();
        std::string name(mainTexts::kUnnamedComputer);
        if (const auto named = settings.peerNames.find(id); named != settings.peerNames.end()) {
            name = named->second;
        } else if (const auto known =
                       std::ranges::find(settings.knownHosts, id, &kit::KnownHost::id);
                   known != settings.knownHosts.end()) {
            name = known->name;
        }
        if (m_hooks.alert) {
            m_hooks.alert(mainTexts::didNotWake(name));
        }
    }
    // The arrival is passed on only if its row is now heard, so the hook always receives a row
    // with a peer.
    if (outcome.arrived) {
        const auto list = rows();
        const auto found = std::ranges::find_if(
            list, [&](const DeviceRow& row) { return row.id == *outcome.arrived && row.peer; });
        if (found != list.end()) {
            if (m_hooks.arrived) {
                m_hooks.arrived(*found);
            }
        }
    }
}

void ComputerDirectory::seeKnownHosts(const std::vector<kit::Peer>& list)
{
    // The store marks the heard peers as seen with today's date, off the main thread. The rows are
    // republished only when that saved a change.
    background<bool>([store = m_store, list,
                      date = m_services.date] { return store->seeKnownHosts(list, date()); },
                     [](ComputerDirectory& self, std::optional<bool> saved) {
                         if (saved.value_or(false)) {
                             self.rowsMayHaveChanged();
                         }
                     });
}

void ComputerDirectory::refreshManualResolved()
{
    // Each refresh bumps the generation. A result from an older refresh finds a newer number and
    // is dropped, so the newest list of entries always wins.
    const int generation = ++m_manualRefreshGeneration;
    using Resolved = std::map<std::string, std::string>;
    background<Resolved>(
        [entries = m_store->settings().manualHosts, resolve = m_services.resolve] {
            // One after the other, never in parallel.
            Resolved resolved;
            for (const auto& entry : entries) {
                const auto endpoint = kit::NetPolicy::parseEndpoint(entry, kit::proto::kTcpPort);
                // A resolver that throws is treated like a name that does not resolve, so one bad
                // entry does not lose the others' addresses.
                try {
                    if (const auto address = resolve(endpoint ? endpoint->host : entry)) {
                        resolved[entry] = address->description();
                    }
                } catch (const std::exception&) {
                    // Left out, like a name that does not resolve.
                }
            }
            return resolved;
        },
        [generation](ComputerDirectory& self, std::optional<Resolved> resolved) {
            if (self.m_manualRefreshGeneration != generation) {
                return;
            }
            self.m_manualResolved.set(resolved.value_or(Resolved{}));
            self.rowsMayHaveChanged();
        });
}

}  // namespace app
