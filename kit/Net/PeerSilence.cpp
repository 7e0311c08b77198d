#include "kit/Net/PeerSilence.hpp"

#include <algorithm>

namespace kit {

void PeerSilence::readBegan(double now, std::optional<std::uint64_t> acknowledged)
{
    m_since = now;
    m_progressAt = now;
    m_answerableAt.reset();
    m_acknowledged = acknowledged;
}

void PeerSilence::writeBegan() { m_writing = true; }

void PeerSilence::writeEnded() { m_writing = false; }

void PeerSilence::answerAsked(double now)
{
    if (!m_answerableAt) {
        m_answerableAt = std::max(now, m_since);
    }
}

void PeerSilence::looked(double now, std::optional<std::uint64_t> acknowledged)
{
    if (!acknowledged) {
        return;
    }
    if (m_acknowledged && *acknowledged > *m_acknowledged) {
        m_progressAt = std::max(m_progressAt, now);
    }
    m_acknowledged = acknowledged;
}

double PeerSilence::expiresAt(double timeout) const
{
    if (m_answerableAt) {
        return *m_answerableAt + timeout;
    }
    return (m_writing ? m_progressAt : m_since) + timeout;
}

double PeerSilence::nextLook(double timeout, double now) const
{
    // The count is looked at even while nothing is written: a write that
    // begins meanwhile is judged by the looks from its start on.
    return std::min(expiresAt(timeout), now + kLookSeconds);
}

}  // namespace kit
