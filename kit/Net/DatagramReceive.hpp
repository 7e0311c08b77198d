#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "kit/Net/IPAddr.hpp"

namespace kit {

// One datagram read from a UDP socket.
struct ReceivedDatagram
{
    std::size_t size = 0;  // bytes put into the buffer
    IPEndpoint source;     // an IPv4-mapped source already unmapped
    // Where it was sent, one of this computer's addresses or a broadcast
    // address, when the socket has IP_PKTINFO on; nothing when the system
    // did not say.
    std::optional<IPAddr> destination;
    // When the system received it (CLOCK_REALTIME), when the socket has
    // SO_TIMESTAMPNS on; nothing otherwise.
    std::optional<std::chrono::nanoseconds> receivedAt;
};

// Reads one datagram from `socket` into `buffer` (a longer one is cut to its
// size), with its destination and receive time when the socket tells them;
// nothing on a time-out, an error, or a source that is neither IPv4 nor IPv6.
// Blocks as the socket does.
std::optional<ReceivedDatagram> receiveDatagram(int socket, std::span<std::uint8_t> buffer);

}  // namespace kit
