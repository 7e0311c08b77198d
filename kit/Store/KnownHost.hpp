#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "kit/Store/SettingsDate.hpp"

namespace kit {

class IPAddr;
struct Peer;

// A computer remembered so that it can be woken later.
struct KnownHost
{
    std::string id;
    std::string name;
    std::string hw;                        // HardwareAddress::normalize form
    std::optional<std::string> address;    // last IPv4 address, dotted
    std::optional<std::string> broadcast;  // where to send its magic packet
    double lastSeen = SettingsDate::kDistantPast;

    // Refreshes this entry from `peer`, just heard, and says whether anything
    // was written (so the caller saves only then). The name is always taken;
    // the hardware address, address and broadcast address only when
    // `connected` and the peer's address is a LAN IPv4 address outside
    // 127.0.0.0/8 (an absent `broadcastAddress` never clears the stored one).
    // `lastSeen` moves to `now` on any change, or when more than a day passed.
    bool seenAgain(const Peer& peer, const std::optional<IPAddr>& broadcastAddress, double now,
                   bool connected);

    // Every key defaults ("id", "name", "hw" to empty, the addresses to
    // absent, "lastSeen" to the distant past); a value of the wrong type
    // throws TollivaneError::protocolViolation. No cleaning: that is the
    // settings reading's.
    static KnownHost fromJson(const nlohmann::json& object);
    nlohmann::json toJson() const;

    friend bool operator==(const KnownHost&, const KnownHost&) = default;
};

}  // namespace kit
