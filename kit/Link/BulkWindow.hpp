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
// all of them.
//
// Only our own bytes are ours to bound. A key also waits behind whatever
// else stands in a router's queue (another download, the host's pictures on
// their way back), and holding the file below its share of the line does not
// shorten that wait. So the window holds the file's bytes ahead of a key near
// what the line needs for the rate the file actually gets, and a little
// room, and leaves the kernel's congestion control, whichever it is, to win
// that rate as any other flow does:
//
//   window = rate * (base + room)
//
// Put the other way round: the delay our own bytes explain at the file's
// rate (ahead / rate, less the base) stays within the room, and any delay
// beyond that is not ours and is left alone.
//
// - `rate` is what the peer acknowledged (TCPInfo::bytesAcked) over spans of
//   a round trip, the lower of two spans in a row (a token bucket's burst),
//   the best of the last eight round trips or so: the kernel's own delivery
//   rate is of no use here, since a window that holds the writer back makes
//   every one of its samples application-limited. A span in which the
//   window did not hold the writer back (the file is read slower than the
//   line takes it, or a drain) only raises it.
// - `base` is the least round trip of our own writes (from the write of a
//   record to the acknowledgement of its last byte) since the window last
//   drained our own queue, so it includes any queue that our own bytes do
//   not make: another flow's either way, or a path grown longer. A drain
//   holds the file to half the line's need until a record written into the
//   drained line comes back, a round trip or two, and that round trip is the
//   base from then on, higher or lower than before, as BBR's min-RTT probe
//   and LEDBAT++'s slowdowns re-measure theirs; without drains our own queue
//   would count as base and grow the window it came from. The window drains
//   while it holds the writer back, every kDrainEvery at first, and up to
//   every kMostDrainEvery while drains find the base where it was. When for
//   a few round trips every write took longer than the base and the room
//   and half as much again (more than our own bytes can explain: a path
//   grown longer, a Tailscale link fallen back to a relay, another flow's
//   queue, or a line whose rate fell under our own bytes), the base follows
//   at once and a drain checks it soon after; until then it does not rise
//   again, or our own bytes queued meanwhile would raise it step by step.
//   A drain writes records of no more than the target's worth, since each
//   one's own time on the line counts in the round trip it measures. The
//   kernel's least round trip
//   is of no use here: it keeps a path's old best for five minutes.
// - `room` is what our own bytes may add to the queue: the target and the
//   path's jitter (two of the kernel's round-trip deviations), so a Wi-Fi or
//   VPN link whose round trip varies by milliseconds stays full; or, where
//   it is longer, the path's own delay (the base less what the least window
//   takes to cross at the rate, which is ours on a slow line, and at least
//   half the base), after BBR's in-flight bound of twice the line's
//   delay-bandwidth product: the rate may then double each round trip, as
//   the kernel's own start does, and another flow's queue may grow by half
//   before the window takes any of the file's share.
// - Where the base stands well above the least round trip of the last
//   kFloorSeconds although a drain measured it, and above what the least
//   window takes to cross at the best rate of the last kBestRateSeconds
//   (after a fall of the line's rate, our own least window is a slow line's
//   queue), the queue under it is not ours (Copa's test for a competing
//   flow): the room is then three bases,
//   and the kernel's control competes for the line as it would without the
//   window while that queue stays within that. Drains then only come every
//   kMostDrainEvery, and go down to the least window, to tell when that
//   queue has gone: each costs the file a round trip of its share, and a
//   loss-based control shrinks a window left unused that long.
//
// Alone on a deep router queue the file fills the line and a key waits
// about the room more than at rest; beside another flow the kernel's
// control competes for the file's share; on a long, jittery or changing
// path the line stays full.
//
// The window never falls below kLeastSegments full segments: on a slow line
// one segment alone takes longer than the target to cross (58 ms at
// 200 kbit/s), and a few segments keep the line busy past the receiver's
// delayed acknowledgements while holding a key back by no more than those
// few segments. Until the path's round trip is known it holds nothing back
// (the kernel's own start governs the first one), and then until the rate is
// known, no more than kBurstSegments; file data that starts again into an
// empty line after kIdleSeconds without any also keeps that many in flight
// until its first round trip shows what the line is like now, so that a
// queue that came meanwhile finds the kernel able to recover a loss by fast
// retransmission rather than by a time-out.
//
// A plain value, times in seconds of one monotonic clock; the connection's
// writing thread feeds it (PassWriter): wrote() after each record it
// writes, look() before each file record and after each pause.
class BulkWindow
{
public:
    // What our bytes may add to the queue on a line of short, steady round
    // trips: a key waits that much more than at rest, which nobody notices
    // while typing, and after the line's rate falls a hundredfold all that
    // lies ahead still drains within a second or two (37 KB at 20 Mbit/s:
    // 1.5 s at 200 kbit/s).
    static constexpr double kTargetSeconds = 0.010;
    // The least window, in segments of the line (TCPInfo::segmentSize), and
    // the least at the start of a burst of file data after a pause.
    static constexpr int kLeastSegments = 3;
    static constexpr int kBurstSegments = 4;
    // What a segment counts where the kernel does not say: an Ethernet
    // frame's payload with TCP timestamps.
    static constexpr std::uint32_t kDefaultSegment = 1448;
    // How long a rate sample counts at the most: eight round trips of the
    // path with its room, at least 0.2 s, so the rate stays what the file
    // got while another flow's burst holds it back a moment; after a fall of
    // the line's rate the window follows within about that.
    static constexpr double kRateSeconds = 1.0;
    // How often our own queue is drained while the window holds the writer
    // back: at first, and after a drain that found the base lower; a drain
    // that found it where it was doubles the time to the next, up to the
    // most. A drain costs about a round trip at half the rate: nothing on a
    // short path, a few per cent of a long one at the most. Under a queue
    // not ours, every kMostDrainEvery.
    static constexpr double kDrainEvery = 2.5;
    static constexpr double kMostDrainEvery = 20.0;
    // How long the least round trip seen counts as the path's floor, and the
    // best rate as the line's.
    static constexpr double kFloorSeconds = 120.0;
    // The best rate the file had lately: a few seconds, so that after a fall
    // of the line's rate its own least window counts at the new rate soon.
    static constexpr double kBestRateSeconds = 4.0;
    // How long without file data into an empty line makes the next a new
    // burst.
    static constexpr double kIdleSeconds = 1.0;
    // Far above any send buffer: a window this large holds nothing back.
    static constexpr double kMostWindow = 64.0 * 1024 * 1024;
    // How long a writer held back waits before it looks again: the time the
    // line needs to take what is in excess, within these bounds. Half the
    // target at least, so that the bytes the window lets ahead beyond the
    // line's need still keep the line busy meanwhile.
    static constexpr double kLeastPause = kTargetSeconds / 2;
    static constexpr double kMostPause = 0.05;

    // The writer has written `written` bytes in all by `now`, the last of
    // them file data where `bulk`.
    void wrote(double now, std::uint64_t written, bool bulk = true);

    // A look at what the kernel says of the stream. Looks that know nothing
    // change nothing.
    void look(double now, const std::optional<TCPInfo>& info);

    // The window, in bytes.
    std::uint64_t bytes() const;

    // The largest piece of file data a record should carry: half the
    // window, and half of what the room holds at the rate, so that while the
    // writer waits for the window to take the next one, the line still has
    // all it needs in flight and then some.
    std::uint64_t largestPiece() const;

    // Whether `piece` more bytes fit in the window with `ahead` already in
    // the kernel. A refusal counts as the window holding the writer back:
    // the rate measured meanwhile is the line's, and a drain may follow.
    bool admits(std::uint64_t ahead, std::uint64_t piece);

    // How long a writer held back with `excess` bytes beyond the window
    // waits before it looks again.
    double pauseFor(std::uint64_t excess) const;

    // What the window is made of, for tests and benchmarks: the rate in
    // bytes per second (0 until known), the base and room in seconds (0
    // until known), and whether a drain is on.
    double rate() const;
    double base() const;
    double room() const;
    bool draining() const { return m_drainStartedAt.has_value(); }

private:
    // A write: the bytes written in all by `at`, and whether a drain had
    // emptied the line of our own bytes enough for its round trip to be the
    // line's.
    struct Write
    {
        std::uint64_t written = 0;
        double at = 0;
        bool drained = false;
    };
    struct Sample
    {
        double at = 0;
        double value = 0;
    };

    std::uint32_t segment() const;
    double leastWindow() const;
    double fullWindow() const;
    double drainWindow() const;
    // The base less what the least window takes to cross at the rate.
    double pathDelay() const;
    // The least round trip of the last kFloorSeconds, and whether the base
    // stands well above it although a drain measured it: a queue that our
    // own bytes do not make.
    double floor() const;
    bool queueNotOurs() const;
    // Takes the round trip of the newest write the peer has acknowledged.
    void measureRoundTrip(double now, double ackedAt, std::uint64_t acked);
    void measureRate(double now, double ackedAt, std::uint64_t acked);
    // Starts a drain when one is due.
    void considerDrain(double now);
    void endDrain(double now);

    std::uint32_t m_segment = kDefaultSegment;
    // The kernel's smoothed round trip and its deviation at the last look.
    double m_smoothed = 0;
    double m_deviation = 0;
    std::uint64_t m_acked = 0;

    // The writes whose round trip is not measured yet, oldest first.
    std::deque<Write> m_writes;
    // The least round trip since the last drain ended, or the drain's own;
    // during a drain, the least of the drain so far.
    std::optional<double> m_base;
    std::optional<double> m_drainLeast;
    // The least round trips of the last kFloorSeconds, rising: the front is
    // the least, the back the newest.
    std::deque<Sample> m_floor;
    // The least round trip of the writes since `m_recentFrom`: a few round
    // trips, at the end of which it is compared with the base.
    std::optional<double> m_recentLeast;
    double m_recentFrom = 0;

    // The best rates of the last eight round trips or so, falling: the front
    // is the best, the back the newest; the newest sample of all; and the
    // best of the last kBestRateSeconds.
    std::deque<Sample> m_rates;
    double m_lastRate = 0;
    std::deque<Sample> m_bestRate;
    // The rate of the span before the current one, and where the current
    // one began: when and what the peer had acknowledged then.
    std::optional<double> m_lastSample;
    std::optional<std::pair<double, std::uint64_t>> m_rateFrom;
    // The window held the writer back since the current span began, and
    // since the last drain.
    bool m_heldSinceRate = false;
    bool m_heldSinceDrain = false;

    // When file data was last written, and where a burst of it into an
    // empty line after a pause begins, until its first round trip is
    // measured.
    std::optional<double> m_lastBulkAt;
    std::optional<std::uint64_t> m_burstFrom;
    std::optional<double> m_drainStartedAt;
    std::optional<double> m_drainedAt;
    // When a base taken from a rise is to be checked by a drain.
    std::optional<double> m_verifyAt;
    // The base was taken from a rise and no drain has measured it yet.
    bool m_baseRose = false;
    double m_drainEvery = kDrainEvery;
};

}  // namespace kit
