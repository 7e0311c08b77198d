#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "kit/Util/NamedThread.hpp"

namespace kit {

// A fixed set of worker threads ("Tollivane decode") for parallel loops, such
// as painting the rects of one frame. The thread that calls run() takes part
// in its own loop, so a loop always makes progress even when every worker is
// busy with another caller's loop, and run() may be called from a worker.
// Thread-safe; destroying the pool stops and joins its threads (no run() may
// be in progress then).
class WorkerPool
{
public:
    // `threads` workers besides the callers (0 runs every loop on the caller).
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Calls body(i) once for every i in [0, count), on at most `parallelism`
    // threads at once (the caller included), and returns when every call has
    // returned. The calls take indices from a shared counter, so a slow call
    // does not hold up the rest. If calls throw, the remaining indices are
    // skipped and the first exception is rethrown here.
    void run(std::size_t count, std::size_t parallelism,
             const std::function<void(std::size_t)>& body);

    std::size_t threadCount() const { return m_threads.size(); }

    // The process-wide pool: one worker fewer than the processors this
    // process may run on, since every caller works too.
    static WorkerPool& shared();

    // The processors this process may run on (its CPU affinity), at least 1.
    static std::size_t activeProcessors();

private:
    struct Job;

    void workerLoop(const std::stop_token& stop);
    static void work(Job& job);

    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::condition_variable m_jobDone;
    // Loops that still want helpers. Guarded by m_mutex.
    std::deque<std::shared_ptr<Job>> m_queue;
    std::vector<NamedThread> m_threads;
};

}  // namespace kit
