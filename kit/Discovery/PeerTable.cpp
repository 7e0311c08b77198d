/*
 * Applies received beacons to the table of computers, keyed by device id. admit() screens and
 * parses a datagram without touching state; take() sends goodbyes to takeGoodbye and other kinds
 * to replies() and update(), which calls movesToLan and makeRoomAt. Each map is capped by clearing
 * or evicting when full; expire() ages only the computers.
 */
#include "kit/Discovery/PeerTable.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "kit/Net/NetPolicy.hpp"

namespace kit {

namespace {

bool sameAddress(const IPAddr& a, const IPAddr& b) { return a.unmapped() == b.unmapped(); }

// Everything announced except id, address and hardware address; a LAN streak requires these to
// match.
bool sameDetails(const Peer& a, const Peer& b)
{
    return a.name == b.name && a.user == b.user && a.port == b.port &&
           a.acceptsIncoming == b.acceptsIncoming && a.hasPassword == b.hasPassword &&
           a.asksPermission == b.asksPermission;
}

}  // namespace

bool PeerTable::believes(const IPAddr& source, const std::optional<IPAddr>& destination,
                         std::span<const IPAddr> tailscale)
{
    return destination ? NetPolicy::isAllowedPeer(source, destination, tailscale)
                       : NetPolicy::isAllowedSource(source, tailscale);
}

std::optional<Beacon> PeerTable::admit(ByteView datagram, const IPAddr& source,
                                       const std::optional<IPAddr>& destination,
                                       std::span<const IPAddr> tailscale, std::string_view ownId)
{
    if (!believes(source, destination, tailscale)) {
        return std::nullopt;
    }
    // The source is checked first, so a datagram from a source not believed is never parsed.
    return Beacon::accept(datagram, ownId);
}

PeerTable::Outcome PeerTable::take(const Beacon& beacon, const IPEndpoint& source, double now)
{
    if (beacon.kind == Beacon::kGoodbye) {
        return {takeGoodbye(beacon, source.address), false};
    }
    Outcome outcome;
    if (beacon.kind == Beacon::kQuery) {
        // Decided before update(); a query also enters or refreshes its sender like an answer.
        outcome.answer = replies(source, now);
    }
    outcome.changed = update(beacon, source.address, now);
    return outcome;
}

bool PeerTable::takeGoodbye(const Beacon& beacon, const IPAddr& source)
{
    const auto found = m_peers.find(beacon.id);
    // Only the computer itself, at the address it is known at, can say goodbye.
    if (found == m_peers.end() || !sameAddress(found->second.peer.address, source)) {
        return false;
    }
    m_peers.erase(found);
    // Clearing before the insert keeps at most kMaxGone ids.
    if (m_gone.size() >= kMaxGone) {
        m_gone.clear();
    }
    m_gone.insert(beacon.id);
    return true;
}

bool PeerTable::replies(const IPEndpoint& source, double now)
{
    const ReplyKey key{source.address, source.port};
    if (const auto last = m_lastReply.find(key);
        last != m_lastReply.end() && now - last->second <= kReplyInterval) {
        return false;
    }
    m_lastReply[key] = now;
    // Checked after the insert: the 1025th record empties the map, the new one included, so at
    // most 1024 stay.
    if (m_lastReply.size() >= kMaxReplies) {
        m_lastReply.clear();
    }
    return true;
}

bool PeerTable::update(const Beacon& beacon, const IPAddr& source, double now)
{
    const auto found = m_peers.find(beacon.id);
    const Entry* known = found == m_peers.end() ? nullptr : &found->second;

    // The hardware address: only a LAN source states one, and a new or
    // changed one is believed once it has been stated for kHardwareSteady.
    const std::optional<std::string> stated =
        NetPolicy::isLan(source) ? beacon.hw : std::optional<std::string>();
    // Example: a new computer stating "B" at t=0 gets hwSince 0 but no hw; at t=10 the unchanged
    // statement keeps hwSince 0, so 10 ≥ kHardwareSteady and hw becomes "B". A change restarts
    // hwSince while the old hw stays.
    std::optional<std::string> said = known ? known->hwSaid : std::nullopt;
    double hwSince = known ? known->hwSince : now;
    if (stated) {
        if (!known || known->hwSaid != stated) {
            hwSince = now;
        }
        said = stated;
    }
    std::optional<std::string> hw = known ? known->peer.hw : std::nullopt;
    if (said && (said == hw || now - hwSince >= kHardwareSteady)) {
        hw = said;
    }

    Peer candidate{
        .id = beacon.id,
        .name = NetPolicy::cleanName(beacon.name, Beacon::kMaxName, kUnknownName),
        .user = NetPolicy::cleanName(beacon.user, Beacon::kMaxUser, ""),
        .address = source,
        .port = beacon.tcpPort(),
        .acceptsIncoming = beacon.acceptsIncoming,
        .hasPassword = beacon.hasPassword,
        .asksPermission = beacon.asksPermission,
        .hw = std::move(hw),
    };

    if (known) {
        if (!sameAddress(known->peer.address, source) && now - known->addressSeen < kMoveAfter &&
            !movesToLan(known->peer, candidate, now)) {
            // Another computer may be claiming this id: the one at the known
            // address keeps it until that address falls silent.
            return false;
        }
    } else {
        // Evicting first lets a newcomer at a crowded address replace its stalest ids; the
        // kMaxPeers check then refuses the newcomer only when the table is full.
        makeRoomAt(source);
        if (m_peers.size() >= kMaxPeers) {
            return false;
        }
    }

    // lastSeen is not part of Peer, so a plain refresh reports no change; addressSeen is reset
    // because the beacon came from the stored address.
    const bool changed = !known || known->peer != candidate;
    m_peers[beacon.id] = Entry{std::move(candidate), now, now, std::move(said), hwSince};
    m_gone.erase(beacon.id);
    return changed;
}

bool PeerTable::movesToLan(const Peer& stored, const Peer& candidate, double now)
{
    // Only a move from a Tailscale address to a LAN address outside that range qualifies.
    if (!NetPolicy::isTailscaleRange(stored.address) ||
        NetPolicy::isTailscaleRange(candidate.address) || !NetPolicy::isLan(candidate.address)) {
        return false;
    }
    const LanKey key{candidate.id, candidate.address};
    if (!sameDetails(stored, candidate)) {
        m_onLan.erase(key);
        return false;
    }
    const auto streak = m_onLan.find(key);
    // Example: identical LAN beacons at t=0 and t=2 give start 0, and 2 ≥ kLanStreak allows the
    // move; a gap over kLanStreakGap restarts the streak at now.
    const double start = streak != m_onLan.end() && now - streak->second.last <= kLanStreakGap
                             ? streak->second.first
                             : now;
    if (now - start >= kLanStreak) {
        m_onLan.erase(key);
        return true;
    }
    if (m_onLan.size() >= kMaxLanStreaks) {
        m_onLan.clear();
    }
    m_onLan[key] = Streak{start, now};
    return false;
}

void PeerTable::makeRoomAt(const IPAddr& address)
{
    std::vector<std::pair<double, std::string>> sharing;
    for (const auto& [id, entry] : m_peers) {
        if (sameAddress(entry.peer.address, address)) {
            sharing.emplace_back(entry.lastSeen, id);
        }
    }
    if (sharing.size() < kMaxPerAddress) {
        return;
    }
    // Keep the most recently heard ones, so the newcomer makes kMaxPerAddress.
    std::stable_sort(sharing.begin(), sharing.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Example: five ids at the address drop 5 − 3 = 2, the least recently heard; ties fall in id
    // order, as the map yields ids ascending and the sort is stable.
    const std::size_t drop = sharing.size() - (kMaxPerAddress - 1);
    for (std::size_t i = 0; i < drop; ++i) {
        m_peers.erase(sharing[i].second);
    }
}

bool PeerTable::expire(double now)
{
    const std::size_t before = m_peers.size();
    // Strictly greater: a computer heard exactly kForgetAfter ago stays.
    std::erase_if(m_peers,
                  [&](const auto& item) { return now - item.second.lastSeen > kForgetAfter; });
    return m_peers.size() != before;
}

std::vector<Peer> PeerTable::peers() const
{
    return heard(-std::numeric_limits<double>::infinity());
}

std::vector<Peer> PeerTable::heard(double since) const
{
    std::vector<Peer> list;
    list.reserve(m_peers.size());
    for (const auto& [id, entry] : m_peers) {
        if (entry.lastSeen >= since) {
            list.push_back(entry.peer);
        }
    }
    return list;
}

std::vector<IPAddr> PeerTable::ipv4Addresses() const
{
    std::vector<IPAddr> list;
    for (const auto& [id, entry] : m_peers) {
        const IPAddr address = entry.peer.address.unmapped();
        // Unmapping first makes an IPv4-mapped address and its plain form count once.
        if (address.isV4() && std::find(list.begin(), list.end(), address) == list.end()) {
            list.push_back(address);
        }
    }
    return list;
}

}  // namespace kit
