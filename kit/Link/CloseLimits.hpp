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
    // The shortest time without progress after which a closing peer counts
    // as stalled: on a short line, a peer that took nothing for half a
    // second has stopped reading.
    static constexpr double kStallSeconds = 0.5;
    // On a long line, the time without progress is judged in the line's own
    // retransmission time-outs, as the kernel reckons one from the smoothed
    // round trip and four deviations: a lost packet behind a deep queue
    // (0.7 s at 200 kbit/s) leaves the acknowledged count standing for a
    // round trip or two, and a packet that only a time-out sends again
    // leaves nothing delivered for that time-out and the round trip of the
    // packet sent again. Three of them ride that out with room for a time-out
    // that comes late; a peer that stopped reading is cut within them.
    static constexpr double kStallTimeouts = 3;
    // However long the line says its round trip is: a close to a peer that
    // takes nothing never waits longer than this for it.
    static constexpr double kMostStallSeconds = 6;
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

    // How long a peer whose line has `acks`' round trip may take nothing
    // before it counts as stalled: kStallTimeouts of the line's
    // retransmission time-out, at least kStallSeconds and at most
    // kMostStallSeconds.
    static double stallSecondsFor(const std::optional<TCPInfo>& acks);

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
