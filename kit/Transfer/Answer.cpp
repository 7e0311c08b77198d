/*
 * Wraps a OneShot of optional text and turns a timed wait on it into answered, cancelled or timed
 * out. An answer set before the wait returns wins over a stop.
 */
#include "kit/Transfer/Answer.hpp"

#include <utility>

namespace kit {

void Answer::set(std::optional<std::string> text) { m_answer.set(std::move(text)); }

Answer::Wait Answer::wait(double timeout, MonotonicClock& clock, std::stop_token stop)
{
    if (m_answer.wait(timeout, clock, stop)) {
        return Wait::answered(m_answer.value());
    }
    if (stop.stop_requested()) {
        return Wait::cancelled();
    }
    return Wait::timedOut();
}

std::optional<std::optional<std::string>> Answer::answer() const { return m_answer.get(); }

bool Answer::isAnswered() const { return m_answer.isSet(); }

}  // namespace kit
