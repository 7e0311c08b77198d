#pragma once

#include <string>

#include "kit/Net/IPAddr.hpp"

namespace kit {

// One computer of this user's Tailscale network that the `tailscale` command
// reports online. A plain value; equal when every field is.
struct TailscalePeer
{
    // Its host name, cleaned for showing, at most 64 UTF-16 code units; may
    // be empty.
    std::string hostName;
    // Its DNS name without trailing dots, cleaned, at most 253 UTF-16 code
    // units; may be empty.
    std::string dnsName;
    // Its IPv4 Tailscale address, in 100.64.0.0/10.
    IPAddr address;
    // Traffic to it goes through a relay: it is active, with no direct
    // address, over a named relay.
    bool relayed = false;

    friend bool operator==(const TailscalePeer&, const TailscalePeer&) = default;
};

}  // namespace kit
