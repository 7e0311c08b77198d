/*
 * Implements the manual executor. post and postAfter queue work under one mutex and wake any
 * waiter through a condition variable. The pumping calls run that work on the main thread.
 * takeReady serves posted tasks first, in the order they came, then delayed tasks whose deadline
 * the ManualClock has reached, skipping cancelled ones. advance moves the clock from one deadline
 * to the next, so work that reschedules itself is seen again on the way.
 */
#include "tests/support/Util/ManualExecutor.hpp"

#include <cassert>
#include <chrono>
#include <limits>
#include <utility>

namespace kit::test {
namespace {

// Clock arithmetic in doubles may land a hair short of a deadline it was
// advanced to; work that close is due.
constexpr double kSlack = 1e-9;

}  // namespace

ManualExecutor::ManualExecutor(std::shared_ptr<ManualClock> clock)
    : m_clock(std::move(clock)), m_mainThread(std::this_thread::get_id())
{}

void ManualExecutor::post(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        m_ready.push_back(std::move(task));
    }
    m_posted.notify_all();
}

TimerHandle ManualExecutor::postAfter(double seconds, Task task)
{
    auto handle = TimerHandle::make();
    // A negative delay is treated as zero, so the work is due at once. Equal deadlines keep their
    // insertion order in the multimap.
    const double deadline = m_clock->now() + (seconds > 0 ? seconds : 0.0);
    {
        std::lock_guard lock(m_mutex);
        m_delayed.emplace(deadline, Delayed{handle, std::move(task)});
    }
    m_posted.notify_all();
    return handle;
}

bool ManualExecutor::isMainThread() const { return std::this_thread::get_id() == m_mainThread; }

MainExecutor::Task ManualExecutor::takeReady()
{
    std::lock_guard lock(m_mutex);
    if (!m_ready.empty()) {
        Task task = std::move(m_ready.front());
        m_ready.pop_front();
        return task;
    }
    const double now = m_clock->now();
    // Cancelled entries are erased here as they are reached, so the loop goes on to the next due
    // one instead of giving up.
    while (!m_delayed.empty() && m_delayed.begin()->first <= now + kSlack) {
        auto first = m_delayed.begin();
        Delayed item = std::move(first->second);
        m_delayed.erase(first);
        if (!item.handle.isCancelled()) {
            return std::move(item.task);
        }
    }
    return nullptr;
}

std::size_t ManualExecutor::runPending()
{
    assert(isMainThread());
    std::size_t ran = 0;
    // takeReady has dropped the lock by the time the task runs, so a task may post again without
    // deadlock, and what it posts runs in this same loop.
    while (Task task = takeReady()) {
        task();
        ++ran;
    }
    return ran;
}

double ManualExecutor::nextDeadline() const
{
    std::lock_guard lock(m_mutex);
    for (const auto& [deadline, item] : m_delayed) {
        if (!item.handle.isCancelled()) {
            return deadline;
        }
    }
    return std::numeric_limits<double>::infinity();
}

std::size_t ManualExecutor::advance(double seconds)
{
    const double target = m_clock->now() + seconds;
    std::size_t ran = runPending();
    while (true) {
        const double next = nextDeadline();
        // Example: the clock is at 0, a timer that reposts every second is due at 1, and
        // advance(2.5) is called. The clock stops at 1 and then at 2, running the timer each time.
        // The next deadline, 3, is past 2.5, so the loop ends and the clock is set to 2.5.
        if (next > target + kSlack) {
            break;
        }
        const double now = m_clock->now();
        // A deadline already passed is run without moving the clock back.
        if (next > now) {
            m_clock->advance(next - now);
        }
        ran += runPending();
    }
    const double now = m_clock->now();
    if (target > now) {
        m_clock->advance(target - now);
    }
    return ran + runPending();
}

bool ManualExecutor::runUntil(const std::function<bool()>& done, double realSeconds)
{
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(realSeconds));
    while (true) {
        runPending();
        if (done()) {
            return true;
        }
        std::unique_lock lock(m_mutex);
        const bool arrived = m_posted.wait_until(lock, deadline, [this] {
            return !m_ready.empty() ||
                   (!m_delayed.empty() && m_delayed.begin()->first <= m_clock->now() + kSlack);
        });
        // On timeout there is one last pump, so work that arrived at the very end still counts
        // toward done().
        if (!arrived) {
            lock.unlock();
            runPending();
            return done();
        }
    }
}

std::size_t ManualExecutor::pendingCount() const
{
    std::lock_guard lock(m_mutex);
    std::size_t count = m_ready.size();
    // Cancelled delayed items stay in the map until takeReady reaches them, so they are left out
    // of the count here.
    for (const auto& [deadline, item] : m_delayed) {
        if (!item.handle.isCancelled()) {
            ++count;
        }
    }
    return count;
}

}  // namespace kit::test
