#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/Net/IPAddr.hpp"

namespace kit {

// One computer heard by discovery, as its beacon described it.
struct Peer
{
    std::string id;    // its device id
    std::string name;  // its announced name
    std::string user;
    IPAddr address;  // where it was heard from
    std::uint16_t port = 0;
    bool acceptsIncoming = false;
    bool hasPassword = false;
    bool asksPermission = false;
    // Its hardware address in WakeOnLan::normalize form; absent when it
    // announced none.
    std::optional<std::string> hw;

    friend bool operator==(const Peer&, const Peer&) = default;
};

}  // namespace kit
