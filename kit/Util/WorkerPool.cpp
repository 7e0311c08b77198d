/*
 * Runs parallel loops on fixed worker threads. run() queues a shared Job asking for some helpers,
 * wakes that many workers and works on the job itself. Every participant takes indices from the
 * job's atomic counter in work(). A worker in workerLoop() takes the job at the front of the
 * queue, which stays queued until it has all its helpers. run() then withdraws any unclaimed
 * helper slots, waits until no helper is inside work(), and rethrows the first error.
 */
#include "kit/Util/WorkerPool.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>

namespace kit {

struct WorkerPool::Job
{
    // Points at run()'s argument; this stays valid because run() does not return while any helper
    // is active.
    const std::function<void(std::size_t)>* body = nullptr;
    std::size_t count = 0;
    // The next index to hand out; fetch_add gives each index to exactly one participant.
    std::atomic<std::size_t> next{0};
    // Helpers that may still join. Guarded by the pool's m_mutex.
    std::size_t helpersWanted = 0;
    // Helpers inside work(). Guarded by the pool's m_mutex.
    std::size_t active = 0;
    std::mutex errorMutex;
    std::exception_ptr error;  // Guarded by errorMutex.
};

WorkerPool::WorkerPool(std::size_t threads)
{
    m_threads.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        m_threads.push_back(
            NamedThread::start("Tollivane decode", NamedThread::Ending::joined,
                               [this](const std::stop_token& stop) { workerLoop(stop); }));
    }
}

WorkerPool::~WorkerPool()
{
    for (const NamedThread& thread : m_threads) {
        thread.requestStop();
    }
    m_threads.clear();
}

void WorkerPool::work(Job& job)
{
    for (;;) {
        const std::size_t i = job.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= job.count) {
            return;
        }
        try {
            (*job.body)(i);
        } catch (...) {
            {
                std::lock_guard lock(job.errorMutex);
                if (!job.error) {
                    job.error = std::current_exception();
                }
            }
            // Pushing the counter to the end makes every participant stop taking indices after the
            // first error.
            job.next.store(job.count, std::memory_order_relaxed);
            return;
        }
    }
}

void WorkerPool::workerLoop(const std::stop_token& stop)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Returns false once stop is requested, which ends the thread.
        if (!m_wake.wait(lock, stop, [this] { return !m_queue.empty(); })) {
            return;
        }
        std::shared_ptr<Job> job = m_queue.front();
        // The job leaves the queue with its last wanted helper, so later jobs get the remaining
        // workers.
        if (--job->helpersWanted == 0) {
            m_queue.pop_front();
        }
        ++job->active;
        lock.unlock();
        work(*job);
        lock.lock();
        // Only the last helper to leave wakes run(), which waits for zero.
        if (--job->active == 0) {
            m_jobDone.notify_all();
        }
    }
}

void WorkerPool::run(std::size_t count, std::size_t parallelism,
                     const std::function<void(std::size_t)>& body)
{
    // For example, count 10, parallelism 4 and 7 threads give min(3, 7, 9) = 3 helpers. The caller
    // counts as the fourth.
    const std::size_t helpers = std::min(
        {parallelism > 0 ? parallelism - 1 : 0, m_threads.size(), count > 0 ? count - 1 : 0});
    // With no helpers the loop runs inline, and an exception leaves at once with no index skipped.
    if (helpers == 0) {
        for (std::size_t i = 0; i < count; ++i) {
            body(i);
        }
        return;
    }
    auto job = std::make_shared<Job>();
    job->body = &body;
    job->count = count;
    job->helpersWanted = helpers;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(job);
    }
    for (std::size_t i = 0; i < helpers; ++i) {
        m_wake.notify_one();
    }
    // The caller works too, so the loop progresses even if no worker ever joins.
    work(*job);
    {
        std::unique_lock lock(m_mutex);
        // Helpers that have not joined yet are not needed any more: every
        // index has been taken.
        if (job->helpersWanted > 0) {
            // The job is still queued exactly when helpersWanted > 0, so find succeeds.
            m_queue.erase(std::find(m_queue.begin(), m_queue.end(), job));
            job->helpersWanted = 0;
        }
        m_jobDone.wait(lock, [&] { return job->active == 0; });
    }
    std::lock_guard lock(job->errorMutex);
    if (job->error) {
        std::rethrow_exception(job->error);
    }
}

std::size_t WorkerPool::activeProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) {
            return static_cast<std::size_t>(n);
        }
    }
    // Used when the affinity query fails or reports no processors; hardware_concurrency may be 0.
    return std::max(1u, std::thread::hardware_concurrency());
}

WorkerPool& WorkerPool::shared()
{
    // activeProcessors() is at least 1, so this never wraps. On one processor the pool has no
    // workers and every loop runs inline.
    static WorkerPool pool(activeProcessors() - 1);
    return pool;
}

}  // namespace kit
