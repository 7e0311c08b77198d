/*
 * Tracks when the peer's acknowledged bytes or delivered segments last grew, dating each growth by
 * the last acknowledgement's arrival, but never before the previous look.
 */
#include "kit/Link/AckProgress.hpp"

#include <algorithm>

namespace kit {

AckProgress::AckProgress(double now, std::optional<TCPInfo> acks)
    : m_movedAt(now), m_lookedAt(now), m_lastAckAt(now), m_last(acks)
{}

bool AckProgress::look(double now, const std::optional<TCPInfo>& acks)
{
    if (!acks) {
        return false;
    }
    // With no earlier count there is nothing to compare, so the first known count never counts as
    // movement.
    const bool moved =
        m_last && (acks->bytesAcked > m_last->bytesAcked || acks->delivered > m_last->delivered);
    // What moved came with an acknowledgement after the last look.
    m_lastAckAt = std::max(m_lookedAt, now - std::max(acks->sinceLastAck, 0.0));
    if (moved) {
        m_movedAt = std::max(m_movedAt, m_lastAckAt);
    }
    m_lookedAt = now;
    m_last = acks;
    return moved;
}

}  // namespace kit
