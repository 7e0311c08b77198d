#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "kit/Util/MainExecutor.hpp"
#include "kit/Util/MonotonicClock.hpp"

#include "tests/support/Util/WaitBudget.hpp"

namespace kit::test {

// A MainExecutor that runs nothing by itself. Its main thread is the thread
// that made it (the test). Posted work runs when the test pumps it; delayed
// work becomes due on the ManualClock and runs when the test advances time
// through advance() (or pumps after moving the clock itself). post and
// postAfter are safe from any thread; the pumping calls only on the main one.
class ManualExecutor final : public MainExecutor
{
public:
    explicit ManualExecutor(std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>());

    void post(Task task) override;
    TimerHandle postAfter(double seconds, Task task) override;
    bool isMainThread() const override;

    ManualClock& clock() { return *m_clock; }
    const std::shared_ptr<ManualClock>& sharedClock() const { return m_clock; }

    // Runs posted work and delayed work due now, including what that work
    // posts, until nothing is ready. Returns how many items ran.
    std::size_t runPending();
    // Moves the clock forward by `seconds`, stopping at every deadline on the
    // way to run what is due (so periodic work runs once per period), then
    // runs what is ready. Returns how many items ran.
    std::size_t advance(double seconds);
    // For work posted from other threads: runs what arrives, waiting up to
    // `realSeconds` of real time, until `done()` is true. Returns done().
    bool runUntil(const std::function<bool()>& done, double realSeconds = kWaitBudget);

    // Items waiting: posted ones plus delayed ones not cancelled.
    std::size_t pendingCount() const;
    // The earliest deadline of delayed work not cancelled, or infinity.
    double nextDeadline() const;

private:
    struct Delayed
    {
        TimerHandle handle;
        Task task;
    };

    // Takes the next runnable item, or an empty task when none is ready.
    Task takeReady();

    const std::shared_ptr<ManualClock> m_clock;
    const std::thread::id m_mainThread;
    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<Task> m_ready;                  // Guarded by m_mutex.
    std::multimap<double, Delayed> m_delayed;  // Guarded by m_mutex.
};

}  // namespace kit::test
