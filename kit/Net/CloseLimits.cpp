#include "kit/Net/CloseLimits.hpp"

#include <algorithm>

namespace kit {

CloseLimits::CloseLimits(double closedAt)
    : m_closedAt(closedAt), m_progressAt(closedAt), m_mostAt(closedAt + kMostSeconds)
{}

bool CloseLimits::passed(double now, std::optional<std::uint64_t> acknowledged, bool writingText)
{
    // The first count known only starts the watch: the peer counts as
    // taking bytes at the close.
    if (acknowledged != m_taken) {
        if (m_taken) {
            m_progressAt = now;
        }
        m_taken = acknowledged;
    }
    // A copied text on its way finishes, and what follows it has the usual
    // time after it.
    if (writingText) {
        m_mostAt = std::max(m_mostAt, std::min(now + kMostSeconds, m_closedAt + kTextMostSeconds));
    }
    return now >= limit();
}

double CloseLimits::nextLook(double now) const { return std::min(now + kLookSeconds, limit()); }

double CloseLimits::limit() const { return std::min(m_progressAt + kStallSeconds, m_mostAt); }

}  // namespace kit
