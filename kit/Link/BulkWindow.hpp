#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "kit/Net/TCPInfo.hpp"

namespace kit {

// How much file data a connection lets lie in the kernel ahead of what it
// writes next (a key, a ping, a copied text): the bytes written and not yet
// acknowledged, unsent and in flight together. The next record waits behind
// all of them at the line's rate, and after a fall of the rate at the new
// one.
//
// The kernel's congestion control alone would fill a router's queue: a
// loss-based one (reno, cubic) until the queue overflows, bbr up to twice
// what it believes the line holds. A home router, a Wi-Fi access point or a
// VPN's far end queues 0.4-1 s on its slow side, and a key typed during a
// file send then waits that long. So the window is held as a delay-based
// background transfer holds its own (RFC 6817), whatever control the kernel
// runs: the smoothed round trip the kernel measures, less the least it has
// seen lately (the line with its queues empty), is how long our data stands
// in a queue. Below kTargetSeconds the window grows, above it it shrinks, in
// proportion to how far the delay is from the target and to what the peer
// acknowledged since the last look; a loss halves it. The queue settles near
// the target and the line stays busy.
//
// Nor does the window pass what the line delivers in twice its base round
// trip and the target, at the best rate the kernel measured in the last
// kRateSeconds (TCPInfo::deliveryRate), and a few segments: a router's queue
// may well be shorter than the target (a router's queue holds packets, not
// time: 0.9 s at 200 kbit/s is 7 ms at 20 Mbit/s), and the delay alone would
// then leave the window to grow until the queue overflows, up to what the
// kernel's own control holds in flight. Held to the rate, the window is never
// much more than the target ahead of what the line takes on a short line,
// and still offers any line at least twice what it took in a round trip, so
// the window doubles each round trip until the line is full, and a faster
// line shows at once. Where the queue is deeper, the delay holds it.
//
// The window never falls below kLeastSegments full segments: on a slow line
// one segment alone takes longer than the target to cross (58 ms at
// 200 kbit/s), so the delay never comes under the target there, and a few
// segments keep the line busy past the receiver's delayed acknowledgements
// while holding a key back by no more than those few segments.
//
// A plain value, times in seconds of one monotonic clock; the connection's
// writing thread feeds it (PassWriter), once before each file record.
class BulkWindow
{
public:
    // The queueing delay our file data may add, in seconds. A key then
    // waits that much more than at rest, which nobody notices while
    // typing, and after the line's rate falls a hundredfold all that lies
    // ahead still drains within a few seconds (26 KB at 20 Mbit/s: about
    // one second at 200 kbit/s). A target longer than a router's queue
    // only leaves the loss to hold the window; one much shorter would
    // leave the jitter of a Wi-Fi link to starve it.
    static constexpr double kTargetSeconds = 0.010;
    // The least window, in segments of the line (TCPInfo::segmentSize).
    static constexpr int kLeastSegments = 3;
    // What a segment counts where the kernel does not say: an Ethernet
    // frame's payload with TCP timestamps.
    static constexpr std::uint32_t kDefaultSegment = 1448;
    // How fast the window moves for each byte acknowledged: by the delay's
    // distance from the target, in targets, times this. With nothing queued
    // the window doubles each round trip, as the kernel's own slow start
    // does; far above the target it shrinks by kMostShrink bytes for each
    // byte acknowledged, to its least within a round trip of a fall.
    static constexpr double kGain = 1.0;
    static constexpr double kMostShrink = 4.0;
    // How long a rate the kernel measured counts: a few round trips of a
    // short line. After a fall of the line's rate the delay shrinks the
    // window meanwhile.
    static constexpr double kRateSeconds = 0.1;
    // Far above any send buffer: a window this large holds nothing back.
    static constexpr double kMostWindow = 64.0 * 1024 * 1024;
    // How long a writer held back waits before it looks again: the time the
    // line needs to take what is in excess, within these bounds.
    static constexpr double kLeastPause = 0.0005;
    static constexpr double kMostPause = 0.05;

    // A look at what the kernel says of the stream, with `written` bytes
    // written so far; the window follows what the peer acknowledged since
    // the last look. Looks that know nothing change nothing.
    void look(double now, const std::optional<TCPInfo>& info, std::uint64_t written);

    // The window, in bytes.
    std::uint64_t bytes() const;

    // Whether `piece` more bytes fit in the window with `ahead` already in
    // the kernel. A refusal counts as the window holding the writer back,
    // so it may grow at the next look.
    bool admits(std::uint64_t ahead, std::uint64_t piece);

    // How long a writer held back with `excess` bytes beyond the window
    // waits before it looks again.
    double pauseFor(std::uint64_t excess) const;

private:
    std::uint32_t segment() const;
    // The window as the delay and the rate allow it.
    double windowBytes() const;

    // Starts at its least: a new connection learns the line from there, as
    // fast as the kernel's slow start.
    double m_window = kLeastSegments * double{kDefaultSegment};
    // The rates the kernel measured at the looks of the last kRateSeconds,
    // oldest first, and what the best of them allows the window.
    std::deque<std::pair<double, double>> m_rates;
    double m_rateCap = kMostWindow;
    std::optional<std::uint64_t> m_ackedThen;
    std::uint64_t m_retransmittedThen = 0;
    // The window was too small for the writer since the last look.
    bool m_heldBack = false;
    // When a loss last halved the window: once a round trip at most.
    std::optional<double> m_halvedAt;
    std::optional<TCPInfo> m_last;
};

}  // namespace kit
