#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kit/Net/IPAddr.hpp"

namespace kit {

// Turns what the user typed into an address to connect to. Address literals
// are taken as they are; names go through the system resolver and block the
// calling thread as long as it does.
class Resolver
{
public:
    Resolver() = delete;

    // A literal unchanged; else the name's first IPv4 address, or its first
    // local IPv6 address (NetPolicy::isLan); else nothing.
    static std::optional<IPAddr> forConnecting(std::string_view text);
    // A literal IPv4 address, or the name's first IPv4 address; nothing for an
    // IPv6 literal.
    static std::optional<IPAddr> firstIPv4(std::string_view text);

    // Every IPv4 and IPv6 address the system resolver gives for `name`, in its
    // order; empty when it fails.
    static std::vector<IPAddr> resolve(std::string_view name);
    // forConnecting's choice among resolved addresses.
    static std::optional<IPAddr> choose(std::span<const IPAddr> candidates);
};

}  // namespace kit
