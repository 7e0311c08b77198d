/*
 * Tracks when the peer's silence starts: at its last acknowledgement progress or, once a look sees
 * the first ping acknowledged, at that moment instead.
 */
#include "kit/Link/PeerSilence.hpp"

#include <algorithm>

namespace kit {

void PeerSilence::readBegan(double now, std::optional<TCPInfo> acks)
{
    m_progress = AckProgress(now, acks);
    m_askedUntil.reset();
    m_answerableAt.reset();
}

void PeerSilence::answerAsked(std::uint64_t end)
{
    if (!m_askedUntil) {
        m_askedUntil = end;
    }
}

void PeerSilence::looked(double now, const std::optional<TCPInfo>& acks)
{
    m_progress.look(now, acks);
    // This is set only once, so later looks keep the first moment the ping's end was seen
    // acknowledged.
    if (m_askedUntil && !m_answerableAt && acks && acks->bytesAcked >= *m_askedUntil) {
        m_answerableAt = m_progress.lastAckAt();
    }
}

double PeerSilence::expiresAt(double timeout) const
{
    // Example: answerable at 10.0 with timeout 30 expires at 40.0.
    return m_answerableAt.value_or(m_progress.movedAt()) + timeout;
}

double PeerSilence::nextLook(double timeout, double now) const
{
    const bool pingOnItsWay = m_askedUntil && !m_answerableAt;
    return std::min(expiresAt(timeout), now + (pingOnItsWay ? kPingLookSeconds : kLookSeconds));
}

}  // namespace kit
