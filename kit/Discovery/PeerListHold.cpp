/*
 * Holds the shown list back over empty results: restarted() sets the deadline, and list() compares
 * it with now.
 */
#include "kit/Discovery/PeerListHold.hpp"

namespace kit {

void PeerListHold::restarted(double now) { until = now + kGrace; }

std::vector<Peer> PeerListHold::list(std::vector<Peer> peers, const std::vector<Peer>& shown,
                                     double now)
{
    if (!peers.empty()) {
        until = -std::numeric_limits<double>::infinity();
        return peers;
    }
    return until > now ? shown : peers;
}

}  // namespace kit
