#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kit/Net/IPAddr.hpp"

namespace kit {

// The rules for which peers this program talks to, and the cleaning of names
// and typed endpoints that come from the network or the user. Every address
// test judges an IPv4-mapped IPv6 address as its IPv4 address. Pure functions,
// callable from any thread.
class NetPolicy
{
public:
    NetPolicy() = delete;

    // A host text and port the user typed, not yet resolved.
    struct Endpoint
    {
        std::string host;
        std::uint16_t port = 0;

        friend bool operator==(const Endpoint&, const Endpoint&) = default;
    };

    // Private, loopback and link-local IPv4; ::1, fe80::/10 and fc00::/7.
    static bool isLan(const IPAddr& address);
    // 100.64.0.0/10, which is not a LAN range.
    static bool isTailscaleRange(const IPAddr& address);

    // A TCP peer: any LAN address, or a Tailscale address when the connection
    // arrived on one of this machine's own Tailscale addresses.
    static bool isAllowedPeer(const IPAddr& remote, const std::optional<IPAddr>& local,
                              std::span<const IPAddr> tailscaleAddresses);
    // A datagram source: any LAN address, or a Tailscale address when this
    // machine has one.
    static bool isAllowedSource(const IPAddr& remote, std::span<const IPAddr> tailscaleAddresses);

    // At most `max` UTF-16 code units of `text` (UTF-8, ill-formed sequences
    // repaired) without control, format and line or paragraph separator
    // characters, trimmed of white space; `fallback` when nothing is left.
    // A character cut in half at the limit is dropped whole.
    static std::string cleanName(std::string_view text, std::size_t max, std::string_view fallback);

    // "host", "host:port", "[v6]" or "[v6]:port"; a bare IPv6 literal is a
    // host. Nothing for an empty host or a port outside 1...65535.
    static std::optional<Endpoint> parseEndpoint(std::string_view text, std::uint16_t defaultPort);
};

}  // namespace kit
