#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <vector>

#include "kit/Util/MonotonicClock.hpp"

namespace kit {

// Counts pieces of work in flight: enter() before starting one, leave() when
// it ends. Others wait until the count is zero, or ask to be told when it is.
// Safe from any thread.
class WaitGroup
{
public:
    WaitGroup() = default;
    WaitGroup(const WaitGroup&) = delete;
    WaitGroup& operator=(const WaitGroup&) = delete;

    void enter();
    // Throws std::logic_error when nothing has entered (a leave without its
    // enter would let a waiter through too early).
    void leave();

    // Waits until the count is zero, `timeout` seconds have passed on `clock`,
    // or `stop` is requested. True when the count was zero.
    bool wait(double timeout, MonotonicClock& clock, std::stop_token stop = {});

    // Calls `done` once the count is zero: at once on the calling thread when
    // it is zero now, else on the thread whose leave() empties the group. Each
    // callback is called once.
    void notify(std::function<void()> done);

    int count() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable_any m_emptied;
    int m_count = 0;                                 // Guarded by m_mutex.
    std::vector<std::function<void()>> m_notifiers;  // Guarded by m_mutex.
};

}  // namespace kit
