#include "kit/Transfer/Answer.hpp"

#include <utility>

namespace kit {

void Answer::set(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    if (m_answer) {
        return;
    }
    m_answer.emplace(std::move(text));
    // Notified under the lock: a waiter that sees the answer may drop the
    // last reference as soon as it can take the lock.
    m_answered.notify_all();
}

Answer::Wait Answer::wait(double timeout, MonotonicClock& clock, std::stop_token stop)
{
    const double deadline = clock.now() + timeout;
    std::unique_lock lock(m_mutex);
    clock.waitUntil(lock, m_answered, deadline, stop, [this] { return m_answer.has_value(); });
    if (m_answer) {
        return Wait::answered(*m_answer);
    }
    if (stop.stop_requested()) {
        return Wait::cancelled();
    }
    return Wait::timedOut();
}

std::optional<std::optional<std::string>> Answer::answer() const
{
    std::lock_guard lock(m_mutex);
    return m_answer;
}

bool Answer::isAnswered() const
{
    std::lock_guard lock(m_mutex);
    return m_answer.has_value();
}

}  // namespace kit
