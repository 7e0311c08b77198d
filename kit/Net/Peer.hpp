#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kit/Net/IPAddr.hpp"

namespace kit {

// One computer heard by discovery, as the beacons it was believed from
// describe it. A plain value; two peers are equal when every field is.
struct Peer
{
    std::string id;    // its device id
    std::string name;  // its announced name, cleaned for showing
    std::string user;  // the user signed in there, cleaned for showing
    IPAddr address;    // where it was heard from
    std::uint16_t port = 0;
    bool acceptsIncoming = false;
    bool hasPassword = false;
    bool asksPermission = false;
    // Its hardware address in HardwareAddress::normalize form; absent until
    // it has stated one steadily.
    std::optional<std::string> hw;

    friend bool operator==(const Peer&, const Peer&) = default;
};

}  // namespace kit
