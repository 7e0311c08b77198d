#include "kit/Link/SendRate.hpp"

#include <algorithm>

namespace kit {

bool SendRate::due(double now, std::uint64_t written) const
{
    if (!m_lookedAt) {
        return true;
    }
    const bool outran = written - m_writtenThen >= kOutrunBytes &&
                        m_rate * kWindow < static_cast<double>(kOutrunBytes);
    return now - *m_lookedAt >= kWindow || (outran && now > *m_lookedAt);
}

std::optional<double> SendRate::look(double now, std::uint64_t written,
                                     std::uint64_t unacknowledged)
{
    const std::uint64_t acked = written - std::min(written, unacknowledged);
    std::optional<double> window;
    if (m_lookedAt && now > *m_lookedAt) {
        // Only what was acknowledged since the last look; a count that went
        // back (it cannot on one socket) counts as nothing.
        const std::uint64_t taken = acked - std::min(acked, m_ackedThen);
        window = static_cast<double>(taken) / (now - *m_lookedAt);
        m_rate = m_lastWindow ? std::min(*window, *m_lastWindow) : *window;
        m_lastWindow = window;
    }
    m_lookedAt = now;
    m_ackedThen = acked;
    m_writtenThen = written;
    return window;
}

}  // namespace kit
