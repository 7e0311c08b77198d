/*
 * Runs tasks one at a time on a thread of its own, in two queues: post() appends to a ready list,
 * and postAfter() files a task by its deadline on the given clock. The thread's loop in State::run
 * takes ready tasks first, then delayed tasks whose deadline has come, and otherwise sleeps on the
 * clock until the next deadline, a new task or a stop. Every queue change sets `woken` and
 * notifies under the shared mutex, so a sleeping loop sees it. The constructor returns only once
 * the thread has recorded its id for isMainThread().
 */
#include "kit/Util/ThreadExecutor.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "kit/Util/OneShot.hpp"

namespace kit {

// Held through a shared_ptr by both the executor and its thread's lambda, so the loop keeps its
// queues even when the executor is destroyed on that thread.
struct ThreadExecutor::State
{
    struct Delayed
    {
        TimerHandle handle;
        Task task;
    };

    explicit State(std::shared_ptr<MonotonicClock> c) : clock(std::move(c)) {}

    const std::shared_ptr<MonotonicClock> clock;
    std::mutex mutex;
    std::condition_variable_any changed;
    std::deque<Task> ready;                  // Guarded by mutex.
    // Equal deadlines are allowed; emplace puts a new entry after existing equal keys, so such
    // tasks run in the order they were posted.
    std::multimap<double, Delayed> delayed;  // Guarded by mutex; by deadline.
    // The wait predicate; set by every post, postAfter and the destructor so a sleeping loop
    // returns before its deadline.
    bool woken = false;                      // Guarded by mutex.
    // Atomic because isMainThread() reads it from any thread.
    std::atomic<std::thread::id> thread;

    void run(const std::stop_token& stop);
};

void ThreadExecutor::State::run(const std::stop_token& stop)
{
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
        Task task;
        if (!ready.empty()) {
            task = std::move(ready.front());
            ready.pop_front();
        } else if (!delayed.empty() && delayed.begin()->first <= clock->now()) {
            auto first = delayed.begin();
            // A cancelled timer is erased without running its task.
            if (!first->second.handle.isCancelled()) {
                task = std::move(first->second.task);
            }
            delayed.erase(first);
        } else {
            const double deadline =
                delayed.empty() ? std::numeric_limits<double>::infinity() : delayed.begin()->first;
            // Cleared under the lock just before waiting, so any post after this point sets it
            // again and the predicate sees it.
            woken = false;
            clock->waitUntil(lock, changed, deadline, stop, [this] { return woken; });
            // After any wake-up the loop checks the stop token and both queues again.
            continue;
        }
        if (task) {
            // Running unlocked lets a task call post() or postAfter() without deadlock.
            lock.unlock();
            task();
            task = nullptr;  // whatever the task captured dies outside the lock
            lock.lock();
        }
    }
}

ThreadExecutor::ThreadExecutor(std::string_view name, std::shared_ptr<MonotonicClock> clock)
    : m_state(std::make_shared<State>(std::move(clock)))
{
    // isMainThread() must know the thread from the first post on.
    auto started = std::make_shared<OneShot<>>();
    m_thread = NamedThread::start(name, NamedThread::Ending::joined,
                                  [state = m_state, started](const std::stop_token& stop) {
                                      state->thread = std::this_thread::get_id();
                                      started->set();
                                      state->run(stop);
                                  });
    SystemClock realClock;
    // Blocks with no timeout until the thread has stored its id.
    started->wait(OneShot<>::kNoTimeout, realClock);
}

// m_thread's handle then stops the thread and joins it, or, on the thread
// itself, lets it end by itself.
ThreadExecutor::~ThreadExecutor()
{
    m_thread.requestStop();
    {
        std::lock_guard lock(m_state->mutex);
        // Setting `woken` makes the loop's wait return, so it sees the stop request.
        m_state->woken = true;
    }
    m_state->changed.notify_all();
}

void ThreadExecutor::post(Task task)
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->ready.push_back(std::move(task));
        m_state->woken = true;
    }
    m_state->changed.notify_all();
}

TimerHandle ThreadExecutor::postAfter(double seconds, Task task)
{
    auto handle = TimerHandle::make();
    // A zero or negative delay becomes "now": postAfter(-1, t) at time 10 gives deadline 10. Such
    // a task still waits behind every ready task.
    const double deadline = m_state->clock->now() + (seconds > 0 ? seconds : 0.0);
    {
        std::lock_guard lock(m_state->mutex);
        m_state->delayed.emplace(deadline, State::Delayed{handle, std::move(task)});
        m_state->woken = true;
    }
    m_state->changed.notify_all();
    return handle;
}

bool ThreadExecutor::isMainThread() const
{
    return std::this_thread::get_id() == m_state->thread.load();
}

}  // namespace kit
