#pragma once

#include <optional>

#include "kit/Net/TCPInfo.hpp"

namespace kit {

// Whether, and when last, the peer took more of this side's stream, from
// looks at what it acknowledged (TCPInfo): more bytes acknowledged, or more
// segments delivered past a lost one. A line recovering a lost packet
// behind a deep queue leaves the byte count standing for a round trip or
// two while the segments behind the lost one still arrive, so both count.
// The receive time-out (PeerSilence) and the close (CloseLimits) judge a
// live peer by it alike.
//
// A plain value, times in seconds of one monotonic clock.
class AckProgress
{
public:
    // Starts the watch at `now`, where the peer counts as having just taken
    // bytes; `acks` is what it had taken then, where the system can tell.
    explicit AckProgress(double now = 0, std::optional<TCPInfo> acks = std::nullopt);

    // A look at `now`; returns whether the peer took more since the last
    // look that knew a count, which it then did by the arrival of the last
    // acknowledgement (TCPInfo::sinceLastAck), not only by the look. The
    // first count known only sets where progress is measured from; a look
    // that knows none changes nothing.
    bool look(double now, const std::optional<TCPInfo>& acks);

    // When the peer last took more, as the looks tell, or the start.
    double movedAt() const { return m_movedAt; }
    // When the last acknowledgement seen by the last look that knew a count
    // arrived: no earlier than the look before it (the clock of the looks
    // may not be the kernel's), nor than the start.
    double lastAckAt() const { return m_lastAckAt; }
    // What the last look that knew it saw.
    const std::optional<TCPInfo>& last() const { return m_last; }

private:
    double m_movedAt;
    // The last look, or the start.
    double m_lookedAt;
    double m_lastAckAt;
    std::optional<TCPInfo> m_last;
};

}  // namespace kit
