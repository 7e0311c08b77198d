#include "app/core/Main/MainModel.hpp"

#include <algorithm>
#include <utility>

#include "kit/Clipboard/ClipboardRelay.hpp"
#include "kit/Discovery/ComputerList.hpp"
#include "kit/Net/NetPolicy.hpp"
#include "kit/Store/RandomUuid.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Wire/Proto.hpp"

namespace app {

namespace {

constexpr std::string_view kAddressSeparator = "  \u00B7  ";
constexpr std::string_view kViewingOnly = "Viewing only";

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

MessageAlert MessageAlert::make(std::string title, std::string message,
                                std::optional<Action> action)
{
    return MessageAlert{kit::randomUuidText(), std::move(title), std::move(message),
                        std::move(action)};
}

std::shared_ptr<MainModel> MainModel::create(std::shared_ptr<kit::SettingsStore> store,
                                             std::shared_ptr<kit::ClipboardRelay> clipboard,
                                             MainModelServices services)
{
    return std::shared_ptr<MainModel>(
        new MainModel(std::move(store), std::move(clipboard), std::move(services)));
}

MainModel::MainModel(std::shared_ptr<kit::SettingsStore> store,
                     std::shared_ptr<kit::ClipboardRelay> clipboard, MainModelServices services)
    : m_store(std::move(store)),
      m_prompts(std::make_shared<PromptCenter>(services.clock)),
      m_clipboard(std::move(clipboard)),
      m_services(std::move(services)),
      m_offload(m_services.executor, m_services.offload),
      m_signIns(m_services.executor, m_services.offload),
      m_settingsDraft(std::make_shared<SettingsDraft>(m_store->settings()))
{
    m_shownRows.set(rows());
    m_displayName.set(m_store->settings().displayName);
}

// MARK: rows and texts

std::vector<DeviceRow> MainModel::rows() const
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

std::string MainModel::emptyText() const
{
    if (m_discoveryUnavailable.get()) {
        return "Automatic discovery is unavailable (UDP port " +
               std::to_string(m_services.discoveryPort) +
               " is busy). Use \u201CConnect to address\u2026\u201D.";
    }
    return "Looking for computers\u2026\n\nStart Tollivane on the other computers on this network "
           "and they will appear here automatically.";
}

std::string MainModel::statusLine() const
{
    if (const auto& note = m_busyNote.get()) {
        return *note;
    }
    if (const auto& name = m_connectingTo.get()) {
        return "Connecting to " + *name + "\u2026";
    }
    std::string line;
    for (const auto& address : m_addresses.get()) {
        if (!line.empty()) {
            line += ", ";
        }
        line += address;
    }
    if (!line.empty()) {
        line += kAddressSeparator;
    }
    return line + std::string(kViewingOnly);
}

bool MainModel::sheetOnShow() const
{
    return m_showAddress.get() || m_renaming.get().has_value() || m_showSettings.get() ||
           m_alert.get().has_value() || m_prompts->password().get().has_value() ||
           m_prompts->identity().get().has_value();
}

// MARK: selection and commands

void MainModel::moveSelection(int delta)
{
    const auto list = rows();
    if (list.empty()) {
        return;
    }
    const int count = static_cast<int>(list.size());
    int index = delta > 0 ? -1 : count;
    if (const auto& selected = m_selection.get()) {
        const auto found = std::ranges::find(list, *selected, &DeviceRow::id);
        if (found != list.end()) {
            index = static_cast<int>(found - list.begin());
        }
    }
    index = std::clamp(index + delta, 0, count - 1);
    m_selection.set(list[static_cast<std::size_t>(index)].id);
}

void MainModel::connectSelected()
{
    const auto& selected = m_selection.get();
    if (!selected) {
        return;
    }
    const auto list = rows();
    const auto found = std::ranges::find(list, *selected, &DeviceRow::id);
    if (found != list.end()) {
        connect(*found, true);
    }
}

void MainModel::startRenaming(const DeviceRow& row)
{
    if (!m_renaming.get() || m_renaming.get()->id != row.id) {
        m_renameDraft.set(row.name);
    }
    m_renaming.set(row);
}

void MainModel::rename(const DeviceRow& row, const std::optional<std::string>& name)
{
    const std::string cleaned = kit::NetPolicy::cleanName(name.value_or(""), kMaxNameLength, "");
    m_store->setPeerName(cleaned == row.ownName ? std::nullopt : std::optional(cleaned), row.id,
                         true);
    rowsMayHaveChanged();
}

void MainModel::forget(const DeviceRow& row)
{
    kit::WakeList waking = m_waking.get();
    waking.stop(row.id);
    m_waking.replace(std::move(waking));
    m_store->forgetKnownHost(row.id, true);
    rowsMayHaveChanged();
}

std::vector<std::string> MainModel::manualEntriesOf(const DeviceRow& row) const
{
    std::vector<std::string> entries;
    if (!row.peer) {
        return entries;
    }
    const std::string address = row.peer->address.description();
    for (const auto& entry : m_store->settings().manualHosts) {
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

bool MainModel::isManual(const DeviceRow& row) const { return !manualEntriesOf(row).empty(); }

void MainModel::removeManual(const DeviceRow& row)
{
    if (!row.peer) {
        return;
    }
    for (const auto& entry : manualEntriesOf(row)) {
        m_store->removeManualHost(entry, true);
    }
    rowsMayHaveChanged();
    refreshManualResolved();
}

void MainModel::settingsChanged(SettingsChange change)
{
    rowsMayHaveChanged();
    const kit::Settings settings = m_store->settings();
    m_displayName.set(settings.displayName);
    if (m_clipboard) {
        m_clipboard->setEnabled(settings.shareClipboard);
    }
    refreshTailscale();
    if (change.has(SettingsChange::kSendShortcuts) && settings.captureSystemKeys &&
        !m_services.shortcutsCapturable()) {
        m_alert.replace(MessageAlert::make(
            "Tollivane can send shortcuts only in an X11 session",
            "To send Super+Tab, the Super key and other system shortcuts to the remote "
            "computer, sign in to an X11 session of your desktop. In a Wayland session the "
            "desktop keeps these shortcuts for itself; viewers there send the other keys as "
            "usual."));
    }
}

void MainModel::rowsMayHaveChanged() { m_shownRows.set(rows()); }

void MainModel::setFavourite(const DeviceRow& row, bool favourite)
{
    m_store->setFavourite(favourite, row.id, true);
    rowsMayHaveChanged();
}

void MainModel::showAlert(std::string message)
{
    m_alert.replace(MessageAlert::make(std::string(MessageAlert::kTitle), std::move(message)));
}

// MARK: start, peer lists and the tick

void MainModel::start()
{
    if (m_started) {
        return;
    }
    m_started = true;
    auto discovery = m_services.makeDiscovery();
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

void MainModel::takePeers(const std::vector<kit::Peer>& list)
{
    m_peers.set(list);
    rowsMayHaveChanged();
    const auto current = rows();
    if (const auto& selected = m_selection.get()) {
        if (std::ranges::find(current, *selected, &DeviceRow::id) == current.end()) {
            m_selection.set(std::nullopt);
        }
    }
    applyRememberedCache();
    askForRememberedLookup();
    if (!m_autoSelected && !m_selection.get() && !current.empty()) {
        m_selection.set(current.front().id);
        m_autoSelected = true;
    }
    seeKnownHosts(list);
    checkWaking();
}

void MainModel::scheduleTick()
{
    m_tickTimer = m_services.executor->postAfter(kTickInterval, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->tick();
        }
    });
}

void MainModel::tick()
{
    if (m_shutDown) {
        return;
    }
    refreshAddresses();
    refreshTailscale();
    checkWaking();
    const std::set<std::string> gone =
        m_discovery ? m_discovery->saidGoodbye() : std::set<std::string>{};
    m_showTailscaleTip.set(
        m_silence.update(m_peers.get(), m_tailscaleOnline, gone, m_services.clock->now()));
    scheduleTick();
}

void MainModel::refreshAddresses()
{
    std::vector<std::string> lan;
    std::vector<std::string> tailscale;
    for (const auto& interface : m_services.interfaces()) {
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
            tailscale.push_back(text + std::string(DeviceRow::kTailscaleSuffix));
        }
    }
    lan.insert(lan.end(), tailscale.begin(), tailscale.end());
    m_addresses.set(std::move(lan));
}

void MainModel::refreshTailscale()
{
    if (!m_discovery) {
        return;
    }
    if (!m_store->settings().findTailscalePeers) {
        m_tailscaleOnline.clear();
        if (!m_discovery->extraTargets().empty()) {
            m_discovery->setExtraTargets({});
        }
        return;
    }
    if (m_tailscaleRunning) {
        return;
    }
    if (m_services.ownTailscaleAddresses().empty()) {
        useTailscalePeers({});
        return;
    }
    m_tailscaleRunning = true;
    background<std::vector<kit::TailscalePeer>>(
        m_services.tailscalePeers,
        [](MainModel& self, std::optional<std::vector<kit::TailscalePeer>> peers) {
            self.m_tailscaleRunning = false;
            std::vector<kit::IPAddr> addresses;
            for (const auto& peer : peers.value_or(std::vector<kit::TailscalePeer>{})) {
                addresses.push_back(peer.address);
            }
            self.useTailscalePeers(addresses);
        });
}

void MainModel::useTailscalePeers(const std::vector<kit::IPAddr>& addresses)
{
    m_tailscaleOnline = addresses;
    if (!m_discovery) {
        return;
    }
    if (m_store->settings().findTailscalePeers && m_discovery->extraTargets() != addresses) {
        m_discovery->setExtraTargets(addresses);
        (void)m_discovery->refresh();
    }
}

void MainModel::lookAgain()
{
    std::optional<double> since;
    if (m_discovery) {
        since = m_discovery->refresh();
    }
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

// MARK: waking

void MainModel::wake(const DeviceRow& row, bool connect)
{
    if (row.peer) {
        return;
    }
    const kit::Settings settings = m_store->settings();
    const auto known = std::ranges::find(settings.knownHosts, row.id, &kit::KnownHost::id);
    if (known == settings.knownHosts.end()) {
        return;
    }
    m_services.wake(*known, kit::NetInterface::broadcastAddresses(m_services.interfaces()));
    kit::WakeList waking = m_waking.get();
    waking.start(row.id, connect, m_services.clock->now());
    m_waking.replace(std::move(waking));
    rowsMayHaveChanged();
    if (m_discovery) {
        (void)m_discovery->refresh();
    }
}

void MainModel::stopWaking(const DeviceRow& row)
{
    kit::WakeList waking = m_waking.get();
    waking.stop(row.id);
    m_waking.replace(std::move(waking));
    rowsMayHaveChanged();
}

void MainModel::checkWaking()
{
    if (m_waking.get().count() == 0 || m_connectingTo.get()) {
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
    if (!outcome.gaveUp.empty()) {
        const std::string& id = outcome.gaveUp.front();
        const kit::Settings settings = m_store->settings();
        std::string name = "The computer";
        if (const auto named = settings.peerNames.find(id); named != settings.peerNames.end()) {
            name = named->second;
        } else if (const auto known =
                       std::ranges::find(settings.knownHosts, id, &kit::KnownHost::id);
                   known != settings.knownHosts.end()) {
            name = known->name;
        }
        showAlert(name +
                  " did not wake up. Waking a computer over the network only works when its "
                  "network card is set up for it (\"Wake on Magic Packet\"), and usually "
                  "only over a cable, not Wi-Fi.");
    }
    if (outcome.arrived) {
        const auto list = rows();
        const auto found = std::ranges::find_if(
            list, [&](const DeviceRow& row) { return row.id == *outcome.arrived && row.peer; });
        if (found != list.end()) {
            connect(*found, false);
        }
    }
}

void MainModel::shutdown()
{
    m_shutDown = true;
    m_tickTimer.cancel();
    m_peerWatch.reset();
    if (m_discovery) {
        m_discovery->stop();
    }
    m_connectStop.request_stop();
    m_prompts->shutdown();
    kit::SystemClock clock;
    (void)m_signIns.wait(kShutdownWait, clock);
}

}  // namespace app
