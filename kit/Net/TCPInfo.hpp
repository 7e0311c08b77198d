#pragma once

#include <cstdint>

namespace kit {

// What the kernel says of a socket's stream so far (TCPSocket::info(), from
// tcp_info), a plain value.
struct TCPInfo
{
    // The bytes the peer has acknowledged, from the first on without a gap
    // (tcpi_bytes_acked, counted from when the socket was adopted).
    std::uint64_t bytesAcked = 0;
    // The segments the peer is known to have received, those it
    // acknowledged selectively (past a lost one) included: it grows while a
    // line recovers a lost packet, when `bytesAcked` stands still for a round
    // trip or more. 0 where the kernel does not count them.
    std::uint64_t delivered = 0;
    // The kernel's smoothed round trip of the line and its mean deviation,
    // in seconds; 0 where it has no measure yet.
    double roundTrip = 0;
    double roundTripDeviation = 0;
    // How long before the look the last acknowledgement arrived, in seconds:
    // what it acknowledged, the peer had taken by then. 0 where unknown.
    double sinceLastAck = 0;
    // The kernel's retransmission time-out as it stands (tcpi_rto), doubled
    // by each time-out since the last acknowledgement, in seconds; 0 where
    // unknown.
    double retransmitTimeout = 0;
    // The segments the kernel has sent again since the start (lost, or
    // taken for lost).
    std::uint64_t retransmitted = 0;
    // The largest segment the kernel sends, in bytes; 0 where unknown.
    std::uint32_t segmentSize = 0;

    bool operator==(const TCPInfo&) const = default;
};

}  // namespace kit
