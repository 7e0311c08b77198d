#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "kit/Net/IPAddr.hpp"
#include "kit/Net/Peer.hpp"

namespace kit {

// Notices a Tailscale network that has gone quiet: Tailscale reports
// computers online that discovery once heard over Tailscale, yet none of
// them is heard any more. After kAfter seconds of that the main window
// shows kTip. A plain value, used on the main thread only.
struct TailscaleSilence
{
    static constexpr double kAfter = 30.0;
    static constexpr std::string_view kTip =
        "Tailscale says your computers are online, but none of them answer. Restarting "
        "Tailscale on this computer usually helps.";

    // Device id to the address of every computer heard over a Tailscale
    // address, until it says goodbye.
    std::map<std::string, IPAddr> seen;
    // When the present silence began; absent while there is none.
    std::optional<double> silentSince;

    // Takes discovery's current `peers`, the addresses Tailscale reports
    // online, the ids of the computers that said goodbye and the time in
    // seconds. True when the tip is to show: a computer once heard over
    // Tailscale is reported online, none of them is heard now, and that has
    // been so for kAfter seconds.
    bool update(std::span<const Peer> peers, std::span<const IPAddr> online,
                const std::set<std::string>& gone, double now);
};

}  // namespace kit
