#pragma once

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "kit/Net/IPAddr.hpp"
#include "kit/Net/NetInterface.hpp"

namespace kit {

// The addresses discovery queries one by one when it sweeps the local
// subnets instead of broadcasting. A pure function, callable from any thread.
class SweepTargets
{
public:
    SweepTargets() = delete;

    // The wired, wireless and bridge interfaces that are swept, by the start
    // of their Linux names: enp3s0 and eno1, eth0, wlan0 and wlp2s0, br0.
    // Tunnels (tailscale0), virtual links (veth…, docker0) and loopback are
    // not.
    static constexpr std::array<std::string_view, 4> kInterfacePrefixes = {"en", "eth", "wl", "br"};

    // Every host address of the IPv4 subnet of each swept interface that is
    // up, not loopback and on a LAN address outside 100.64.0.0/10, in
    // interface order and then ascending, each once, this computer's own
    // addresses left out. A subnet wider than /24 is swept only in the /24
    // around the interface's address, so at most 254 addresses come from one
    // interface; /31 and /32 give none, nor does an interface without an
    // IPv4 netmask.
    static std::vector<IPAddr> addresses(std::span<const NetInterface> interfaces);
};

}  // namespace kit
