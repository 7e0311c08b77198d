/*
 * Tracks which computers were heard over Tailscale and how long they have stayed silent while
 * Tailscale still reports them online; update() returns true only after that silence has lasted
 * kAfter seconds.
 */
#include "kit/Discovery/TailscaleSilence.hpp"

#include <algorithm>

#include "kit/Net/NetPolicy.hpp"

namespace kit {

bool TailscaleSilence::update(std::span<const Peer> peers, std::span<const IPAddr> online,
                              const std::set<std::string>& gone, double now)
{
    // Goodbyes are applied first, so a computer that says goodbye and appears in `peers` in the
    // same call is not recorded again.
    for (const std::string& id : gone) {
        seen.erase(id);
    }
    for (const Peer& peer : peers) {
        if (NetPolicy::isTailscaleRange(peer.address) && gone.count(peer.id) == 0) {
            seen[peer.id] = peer.address;
        }
    }

    // A peer counts as heard by its id alone, whatever address it uses now, and this includes the
    // peers just recorded above.
    const bool heardNow = std::any_of(peers.begin(), peers.end(),
                                      [&](const Peer& peer) { return seen.count(peer.id) != 0; });
    const bool reportedOnline = std::any_of(seen.begin(), seen.end(), [&](const auto& entry) {
        return std::find(online.begin(), online.end(), entry.second) != online.end();
    });
    // Resetting here means a later silence is timed from its own start, not from an earlier one.
    if (seen.empty() || heardNow || !reportedOnline) {
        silentSince.reset();
        return false;
    }
    if (!silentSince) {
        silentSince = now;
    }
    // Example: silence began at 100 and now is 130, so 30 >= 30 and the tip shows.
    return now - *silentSince >= kAfter;
}

}  // namespace kit
