#include "kit/Link/CloseLimits.hpp"

#include <algorithm>

namespace kit {

double CloseLimits::stallSecondsFor(const std::optional<TCPInfo>& info)
{
    if (!info) {
        return kStallSeconds;
    }
    const double timeout = info->roundTrip + std::max(4 * info->roundTripDeviation, kLeastTimeout);
    return std::max(kStallTimeouts * timeout, info->retransmitTimeout + info->roundTrip);
}

CloseLimits::CloseLimits(double closedAt)
    : m_closedAt(closedAt), m_mostAt(closedAt + kMostSeconds), m_progress(closedAt)
{}

bool CloseLimits::passed(double now, const std::optional<TCPInfo>& acks,
                         std::optional<std::uint64_t> finishingUntil)
{
    // The first count known only starts the watch: the peer counts as
    // taking bytes at the close.
    m_progress.look(now, acks);
    // A message on its way until the peer has acknowledged its last byte,
    // not only until the kernel took it: on a line with a deep queue that
    // is seconds later. What follows it has the usual time after that.
    const bool finishing =
        finishingUntil && m_progress.last() && m_progress.last()->bytesAcked < *finishingUntil;
    if (finishing) {
        m_mostAt = std::max(m_mostAt, std::min(now + kMostSeconds, m_closedAt + kTextMostSeconds));
    }
    return now >= limit();
}

double CloseLimits::nextLook(double now) const { return std::min(now + kLookSeconds, limit()); }

double CloseLimits::limit() const
{
    return std::min(m_progress.movedAt() + stallSecondsFor(m_progress.last()), m_mostAt);
}

}  // namespace kit
