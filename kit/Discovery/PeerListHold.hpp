#pragma once

#include <limits>
#include <vector>

#include "kit/Net/Peer.hpp"

namespace kit {

// Keeps the list of computers on show for a short grace time after discovery
// restarts, so that the empty list a fresh start publishes first does not
// blank it. A plain value for one thread.
struct PeerListHold
{
    static constexpr double kGrace = 3.0;

    // Until when an empty list is held back, in seconds.
    double until = -std::numeric_limits<double>::infinity();

    // Discovery restarted at `now`: hold for kGrace seconds.
    void restarted(double now);

    // The list to show, given the newest `peers` and the list `shown` now. A
    // list that is not empty is shown at once and ends the hold; an empty
    // one shows `shown` while the hold lasts (`until` later than `now`).
    std::vector<Peer> list(std::vector<Peer> peers, const std::vector<Peer>& shown, double now);
};

}  // namespace kit
