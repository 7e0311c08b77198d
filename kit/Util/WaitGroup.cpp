/*
 * Counts work in flight under one mutex. enter() and leave() change the count. wait() blocks on
 * the condition variable until the count is zero. notify() registers callbacks that leave() runs
 * once the count reaches zero.
 */
#include "kit/Util/WaitGroup.hpp"

#include <stdexcept>
#include <utility>

namespace kit {

void WaitGroup::enter()
{
    std::lock_guard lock(m_mutex);
    ++m_count;
}

void WaitGroup::leave()
{
    // Callbacks are gathered under the lock but called after it is released, so they may call back
    // into the group.
    std::vector<std::function<void()>> notifiers;
    {
        std::lock_guard lock(m_mutex);
        if (m_count == 0) {
            throw std::logic_error("WaitGroup::leave without enter");
        }
        if (--m_count == 0) {
            // Taking the list out clears it, so each callback runs once even if the count rises
            // and falls again.
            notifiers = std::exchange(m_notifiers, {});
        }
        // Under the lock: a waiter that sees zero may destroy the group as
        // soon as it can take the lock.
        m_emptied.notify_all();
    }
    for (auto& done : notifiers) {
        done();
    }
}

bool WaitGroup::wait(double timeout, MonotonicClock& clock, std::stop_token stop)
{
    // The timeout is relative to `clock`, so a ManualClock decides when it passes.
    const double deadline = clock.now() + timeout;
    std::unique_lock lock(m_mutex);
    return clock.waitUntil(lock, m_emptied, deadline, std::move(stop),
                           [this] { return m_count == 0; });
}

void WaitGroup::notify(std::function<void()> done)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_count > 0) {
            m_notifiers.push_back(std::move(done));
            return;
        }
    }
    // Zero already: the callback runs now, outside the lock.
    done();
}

int WaitGroup::count() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

}  // namespace kit
