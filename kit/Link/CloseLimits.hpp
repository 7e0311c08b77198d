#pragma once

#include <cstdint>
#include <optional>

#include "kit/Link/AckProgress.hpp"
#include "kit/Net/TCPInfo.hpp"

namespace kit {

// The limits of a connection's close. Once its owner closes it, the record
// being written finishes, the control messages queued (keys, pointer)
// follow and the stream ends, all at the pace the peer takes bytes; these
// limits say when that waits no longer and the socket is shut down, inside
// a record if need be, since nothing else ends a write into a peer that
// stopped reading:
// - the peer has taken nothing for stallSecondsFor() its line: it stopped
//   reading (a zero window) or the line is gone;
// - kMostSeconds have passed since the close, or since the peer
//   acknowledged the last byte of a message that finishes once begun
//   (SendClass::allOrNothing, a copied text) and was on its way at the
//   close: such a message goes on while the peer takes it, up to
//   kTextMostSeconds after the close, so that the key releases behind it
//   still arrive.
// The peer's progress is what it acknowledged (AckProgress), as for the
// receive time-out. The closer looks every kLookSeconds and asks passed();
// the rule itself is this plain value, times in seconds of the connection's
// clock.
class CloseLimits
{
public:
    // How long a peer may take nothing before it counts as stalled where
    // the system tells nothing of the line.
    static constexpr double kStallSeconds = 0.5;
    // Otherwise the time without progress is judged in the line's own
    // retransmission time-outs. The kernel's, before any back-off, is the
    // smoothed round trip and four deviations, never less than kLeastTimeout
    // above the round trip: a lost packet behind a deep queue (0.7 s at
    // 200 kbit/s) leaves the acknowledged count standing for a round trip or
    // two, and a packet that only a time-out sends again leaves nothing
    // delivered for that time-out and the round trip of the packet sent
    // again. Three of them ride that out with room for a time-out that comes
    // late; a peer that stopped reading is cut within them, 0.6 s on a LAN.
    static constexpr double kStallTimeouts = 3;
    // The least time-out the kernel takes above the round trip (TCP_RTO_MIN).
    static constexpr double kLeastTimeout = 0.2;
    // The longest a close takes on a line that is slow but live, from the
    // close (or from the end of a copied text that it let finish) to the
    // cut. A record rate-sized for the line, the kernel's unsent bytes and a
    // congested line's queue take well under a second; the rest is time for
    // a line that slows down meanwhile. A peer cut off reads the end inside a
    // record and takes it for a broken link.
    static constexpr double kMostSeconds = 4.5;
    // How long after the close a copied text already on its way may go on
    // while the peer keeps taking it: a million characters of plain text
    // take 40 s at 200 kbit/s.
    static constexpr double kTextMostSeconds = 120;
    // How often the closer looks whether the peer has taken more bytes.
    static constexpr double kLookSeconds = 0.1;

    // How long a peer whose line the kernel describes with `info` may take
    // nothing before it counts as stalled: kStallTimeouts of the line's
    // retransmission time-out before back-off, and never less than the
    // kernel's time-out as it stands (TCPInfo::retransmitTimeout, doubled by
    // each time-out since the last acknowledgement) and a round trip: the
    // kernel may be waiting to send a lost packet again, which then takes a
    // round trip to be acknowledged. No upper bound: a close ends within
    // kMostSeconds of its start (or of a copied text's end) whatever the
    // stall, and within kTextMostSeconds with a copied text.
    static double stallSecondsFor(const std::optional<TCPInfo>& info);

    explicit CloseLimits(double closedAt);

    // A look at `now`: what the peer has acknowledged (nothing where the
    // system cannot tell), and where a message that finishes once begun,
    // written or being written, ends in the stream's byte count (nothing
    // when there is none). Returns whether a limit has passed: the
    // connection is to be cut.
    bool passed(double now, const std::optional<TCPInfo>& acks,
                std::optional<std::uint64_t> finishingUntil);
    // When to look again after a look at `now`: the next look, or the limit
    // if it comes first.
    double nextLook(double now) const;

private:
    double limit() const;

    const double m_closedAt;
    double m_mostAt;
    AckProgress m_progress;
};

}  // namespace kit
