/*
 * Gives the wait before each reconnect attempt: next() offers the first or the retry delay only
 * while now plus that delay stays within the deadline fixed at construction.
 */
#include "kit/Viewer/ReconnectSchedule.hpp"

#include <utility>

namespace kit {

ReconnectSchedule::ReconnectSchedule(std::shared_ptr<MonotonicClock> clock)
    : m_clock(std::move(clock)), m_deadline(m_clock->now() + kDuration)
{}

std::optional<double> ReconnectSchedule::next()
{
    const double delay = m_first ? kFirstDelay : kRetryDelay;
    if (!(m_clock->now() + delay <= m_deadline)) {
        return std::nullopt;
    }
    m_first = false;
    return delay;
}

}  // namespace kit
