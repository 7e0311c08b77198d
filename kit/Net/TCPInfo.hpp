#pragma once

#include <cstdint>

namespace kit {

// What the kernel says of a socket's stream so far (TCPSocket::info(), from
// tcp_info), a plain value.
struct TCPInfo
{
    // The bytes the peer has acknowledged, from the first on without a gap.
    std::uint64_t bytes = 0;
    // The segments the peer is known to have received, those it
    // acknowledged selectively (past a lost one) included: it grows while a
    // line recovers a lost packet, when `bytes` stands still for a round
    // trip or more. 0 where the kernel does not count them.
    std::uint64_t delivered = 0;
    // The kernel's smoothed round trip of the line and its mean deviation,
    // in seconds; 0 where it has no measure yet.
    double roundTrip = 0;
    double roundTripDeviation = 0;
    // How long before the look the last acknowledgement arrived, in seconds:
    // what it acknowledged, the peer had taken by then. 0 where unknown.
    double sinceLastAck = 0;

    bool operator==(const TCPInfo&) const = default;
};

}  // namespace kit
