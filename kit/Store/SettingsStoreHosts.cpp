// The host records of SettingsStore: typed addresses, views, names,
// favourites and computers remembered for waking.

#include <algorithm>
#include <unordered_set>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "kit/Net/IPAddr.hpp"
#include "kit/Net/NetPolicy.hpp"
#include "kit/Net/Peer.hpp"
#include "kit/Store/SettingsStore.hpp"
#include "kit/Util/TextCleaning.hpp"
#include "kit/Util/Utf8.hpp"

namespace kit {
namespace {

// Passed to NetPolicy::cleanName as the limit for a stored peer name.
constexpr std::size_t kMaxPeerName = 64;
// Seconds in a day; refreshHeard rewrites an unchanged host's lastSeen no more than about once per
// this span, so hearing a computer often does not save the file each time.
constexpr double kOneDay = 86400;

// Compares after ICU default case folding, so "Office-PC" and "office-pc" count as the same manual
// host, both when adding and when removing.
bool equalIgnoringCase(const std::string& a, const std::string& b)
{
    const auto ua = icu::UnicodeString::fromUTF8(a);
    return ua.caseCompare(icu::UnicodeString::fromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

// Only a LAN IPv4 computer outside 127.0.0.0/8 with a hardware address can
// be woken.
bool isWakeable(const Peer& peer)
{
    const IPAddr& address = peer.address;
    return peer.hw && address.isV4() && NetPolicy::isLan(address) &&
           (address.v4Value() >> 24) != 127;
}

// Returns whether the settings changed: an existing entry answers through seenAgain, and a new
// entry is always a change.
bool remember(Settings& s, const Peer& peer, const std::optional<IPAddr>& broadcast, double now)
{
    auto it = std::find_if(s.knownHosts.begin(), s.knownHosts.end(),
                           [&](const KnownHost& h) { return h.id == peer.id; });
    if (it != s.knownHosts.end()) {
        return it->seenAgain(peer, broadcast, now, true);
    }
    KnownHost host;
    host.id = peer.id;
    // The result is ignored because appending the new host is a change either way.
    host.seenAgain(peer, broadcast, now, true);
    s.knownHosts.push_back(std::move(host));
    return true;
}

// Peers with no known entry are skipped. A new name updates name and lastSeen; the same name
// updates lastSeen only after a day, e.g. lastSeen 1000 and now 88000 gives 87000 > 86400, so it
// changes.
bool refreshHeard(Settings& s, const std::vector<Peer>& peers, double now)
{
    bool changed = false;
    for (const Peer& peer : peers) {
        auto it = std::find_if(s.knownHosts.begin(), s.knownHosts.end(),
                               [&](const KnownHost& h) { return h.id == peer.id; });
        if (it == s.knownHosts.end()) {
            continue;
        }
        if (it->name != peer.name) {
            it->name = peer.name;
            it->lastSeen = now;
            changed = true;
        } else if (now - it->lastSeen > kOneDay) {
            it->lastSeen = now;
            changed = true;
        }
    }
    return changed;
}

}  // namespace

void SettingsStore::addManualHost(std::string_view address, bool inBackground)
{
    // Blank or space-only input adds nothing; invalid UTF-8 is repaired before storing.
    std::string text = repairUtf8(trimSpace(address));
    if (text.empty()) {
        return;
    }
    // The duplicate check runs inside the change, so it tests the latest settings at save time
    // rather than a snapshot taken here.
    update(inBackground, [text = std::move(text)](Settings& s) {
        const bool known =
            std::any_of(s.manualHosts.begin(), s.manualHosts.end(),
                        [&](const std::string& h) { return equalIgnoringCase(h, text); });
        if (!known) {
            s.manualHosts.push_back(text);
        }
    });
}

void SettingsStore::removeManualHost(const std::string& address, bool inBackground)
{
    update(inBackground, [address](Settings& s) {
        std::erase_if(s.manualHosts,
                      [&](const std::string& h) { return equalIgnoringCase(h, address); });
    });
}

std::optional<HostView> SettingsStore::view(const std::string& hostId)
{
    // settings() reloads the file when its stamp changed, so the lookup sees other processes'
    // writes.
    const auto views = settings().views;
    const auto it = views.find(hostId);
    if (it == views.end()) {
        return std::nullopt;
    }
    return it->second;
}

void SettingsStore::setView(const HostView& hostView, const std::string& hostId)
{
    // An identical view is not saved again, which avoids a file write.
    if (view(hostId) == hostView) {
        return;
    }
    update([&](Settings& s) { s.views[hostId] = hostView; });
}

std::optional<std::string> SettingsStore::peerName(const std::string& hostId)
{
    const auto names = settings().peerNames;
    const auto it = names.find(hostId);
    if (it == names.end()) {
        return std::nullopt;
    }
    return it->second;
}

void SettingsStore::setPeerName(const std::optional<std::string>& name, const std::string& hostId,
                                bool inBackground)
{
    // A missing name, or one that cleaning leaves empty, removes the entry instead of storing an
    // empty name.
    std::string cleaned = name ? NetPolicy::cleanName(*name, kMaxPeerName, "") : std::string();
    update(inBackground, [hostId, cleaned = std::move(cleaned)](Settings& s) {
        if (cleaned.empty()) {
            s.peerNames.erase(hostId);
        } else {
            s.peerNames[hostId] = cleaned;
        }
    });
}

void SettingsStore::rememberForWaking(const Peer& peer, const std::optional<IPAddr>& broadcast,
                                      double now, bool inBackground)
{
    if (!isWakeable(peer)) {
        return;
    }
    // Trying the change on a copy first skips the save when nothing would change; the closure
    // repeats it against the settings current when the save runs.
    Settings copy = settings();
    if (!remember(copy, peer, broadcast, now)) {
        return;
    }
    update(inBackground,
           [peer, broadcast, now](Settings& s) { remember(s, peer, broadcast, now); });
}

bool SettingsStore::seeKnownHosts(const std::vector<Peer>& peers, double now)
{
    // Only peers that are already remembered are passed on, so unknown computers never cause a
    // save.
    Settings copy = settings();
    std::unordered_set<std::string> known;
    for (const KnownHost& host : copy.knownHosts) {
        known.insert(host.id);
    }
    std::vector<Peer> heard;
    std::copy_if(peers.begin(), peers.end(), std::back_inserter(heard),
                 [&](const Peer& p) { return known.count(p.id) > 0; });
    if (heard.empty() || !refreshHeard(copy, heard, now)) {
        return false;
    }
    // The answer comes from the copy; the change is applied again to the freshest settings under
    // the store's locks.
    update([&](Settings& s) { refreshHeard(s, heard, now); });
    return true;
}

void SettingsStore::forgetKnownHost(const std::string& hostId, bool inBackground)
{
    // An unknown host id returns early without queuing a save.
    const auto hosts = settings().knownHosts;
    if (std::none_of(hosts.begin(), hosts.end(),
                     [&](const KnownHost& h) { return h.id == hostId; })) {
        return;
    }
    update(inBackground, [hostId](Settings& s) {
        std::erase_if(s.knownHosts, [&](const KnownHost& h) { return h.id == hostId; });
    });
}

void SettingsStore::setFavourite(bool favourite, const std::string& hostId, bool inBackground)
{
    const auto favourites = settings().favourites;
    const bool present =
        std::find(favourites.begin(), favourites.end(), hostId) != favourites.end();
    if (present == favourite) {
        return;
    }
    // Erasing first removes every copy of the id; a new favourite is then placed last.
    update(inBackground, [favourite, hostId](Settings& s) {
        std::erase(s.favourites, hostId);
        if (favourite) {
            s.favourites.push_back(hostId);
        }
    });
}

}  // namespace kit
