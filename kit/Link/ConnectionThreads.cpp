/*
 * Keeps one process-wide count of running connection threads under a mutex: countIn and countOut
 * change it, countOut wakes waiters, and awaitAllEnded sleeps until it reaches zero or time runs
 * out.
 */
#include "kit/Link/ConnectionThreads.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "kit/Util/MonotonicClock.hpp"

namespace kit {
namespace {

struct RunningThreads
{
    std::mutex mutex;
    std::condition_variable_any ended;
    int count = 0;  // Guarded by mutex.
};

// Never destroyed: see the class comment.
RunningThreads& runningThreads()
{
    // Allocated and never deleted, so a detached thread counting out during process exit still
    // finds it.
    static auto* const threads = new RunningThreads;
    return *threads;
}

}  // namespace

void ConnectionThreads::countIn()
{
    RunningThreads& threads = runningThreads();
    std::lock_guard lock(threads.mutex);
    ++threads.count;
}

void ConnectionThreads::countOut()
{
    RunningThreads& threads = runningThreads();
    std::lock_guard lock(threads.mutex);
    --threads.count;
    threads.ended.notify_all();
}

bool ConnectionThreads::awaitAllEnded(double seconds)
{
    RunningThreads& threads = runningThreads();
    std::unique_lock lock(threads.mutex);
    const auto clock = SystemClock::shared();
    // A negative `seconds` becomes 0, so the count is just checked once.
    return clock->waitUntil(lock, threads.ended, clock->now() + std::max(seconds, 0.0), {},
                            [&] { return threads.count == 0; });
}

}  // namespace kit
