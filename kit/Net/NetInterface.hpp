#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/Net/IPAddr.hpp"

namespace kit {

// The start of the names the Tailscale client gives its tunnel interface:
// "tailscale0" on Linux, "utun…" where it runs in a system tunnel.
inline constexpr std::array<std::string_view, 2> kTailscaleInterfacePrefixes = {"tailscale",
                                                                                "utun"};

// One address of one of this machine's network interfaces: an interface with
// several addresses gives several entries of the same name. A plain value.
struct NetInterface
{
    std::string name;
    IPAddr address;
    std::optional<IPAddr> netmask;
    bool isUp = false;
    bool isLoopback = false;

    friend bool operator==(const NetInterface&, const NetInterface&) = default;

    // The IPv4 and IPv6 addresses of the machine's interfaces now, in the
    // system's order; empty when they cannot be read.
    static std::vector<NetInterface> current();

    // This machine's own Tailscale addresses, scanned at most once per 10 s
    // however often it is asked. Any thread.
    static std::vector<IPAddr> tailscaleAddresses();
    // The addresses of the entries in `interfaces` that are up and isTailscale().
    static std::vector<IPAddr> tailscaleAddresses(std::span<const NetInterface> interfaces);

    // Where discovery broadcasts: 255.255.255.255, then the directed broadcast
    // of every IPv4 subnet that is up, not loopback and not Tailscale, each
    // once.
    static std::vector<IPAddr> broadcastAddresses(std::span<const NetInterface> interfaces);
    // The directed broadcast of the subnet of `interfaces` (up, not loopback)
    // that holds `target` (IPv4, or IPv4-mapped); nothing for a Tailscale
    // address or when no subnet holds it.
    static std::optional<IPAddr> broadcast(const IPAddr& target,
                                           std::span<const NetInterface> interfaces);

    // A Tailscale tunnel: its name starts with one of the Tailscale prefixes
    // and its address is in 100.64.0.0/10.
    bool isTailscale() const;
    // address OR NOT netmask, for an IPv4 address with a non-zero IPv4 mask.
    std::optional<IPAddr> broadcast() const;
    // Whether `other` (IPv4, or IPv4-mapped) lies in this entry's IPv4 subnet.
    bool contains(const IPAddr& other) const;
};

}  // namespace kit
