#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Util/WorkerPool.hpp"

namespace kit {
namespace {

using namespace std::chrono_literals;

// A one-shot signal that waiting threads give up on after 10 s, so a broken
// pool fails the test instead of hanging it.
class Signal
{
public:
    void set()
    {
        std::lock_guard lock(m_mutex);
        m_set = true;
        m_cv.notify_all();
    }
    bool wait()
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, 10s, [&] { return m_set; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set = false;
};

TEST(WorkerPool, CallsEveryIndexOnceWithinItsParallelism)
{
    struct Case
    {
        std::size_t threads;
        std::size_t count;
        std::size_t parallelism;
    };
    const std::vector<Case> cases = {
        {0, 100, 8},  {3, 0, 4},    {3, 1, 4},   {3, 1000, 4},
        {3, 1000, 2}, {3, 1000, 1}, {8, 5, 100}, {2, 1000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, " + std::to_string(c.count) +
                     " calls, parallelism " + std::to_string(c.parallelism));
        WorkerPool pool(c.threads);
        std::vector<std::atomic<int>> calls(c.count);
        std::atomic<std::size_t> inside{0};
        std::atomic<std::size_t> most{0};
        pool.run(c.count, c.parallelism, [&](std::size_t i) {
            const std::size_t now = ++inside;
            std::size_t seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            ++calls[i];
            --inside;
        });
        for (std::size_t i = 0; i < c.count; ++i) {
            ASSERT_EQ(calls[i].load(), 1) << i;
        }
        EXPECT_LE(most.load(), std::max<std::size_t>(c.parallelism, 1));
    }
}

TEST(WorkerPool, RunsCallsAtTheSameTime)
{
    // Call 0 finishes only once call 1 has run, which needs a second thread.
    WorkerPool pool(1);
    Signal oneRan;
    std::atomic<bool> waited{false};
    pool.run(2, 2, [&](std::size_t i) {
        if (i == 0) {
            waited = oneRan.wait();
        } else {
            oneRan.set();
        }
    });
    EXPECT_TRUE(waited);
}

TEST(WorkerPool, CallerWorksWhileEveryWorkerIsBusy)
{
    WorkerPool pool(1);
    Signal blockerStarted;
    Signal release;
    auto other = std::async(std::launch::async, [&] {
        pool.run(2, 2, [&](std::size_t) {
            blockerStarted.set();
            release.wait();
        });
    });
    ASSERT_TRUE(blockerStarted.wait());
    // The worker (or the other caller) is stuck; this loop still completes on
    // the calling thread.
    std::vector<std::thread::id> ranOn;
    pool.run(3, 4, [&](std::size_t) { ranOn.push_back(std::this_thread::get_id()); });
    release.set();
    other.get();
    ASSERT_EQ(ranOn.size(), 3u);
    EXPECT_EQ(ranOn[0], std::this_thread::get_id());
}

TEST(WorkerPool, FirstErrorIsRethrownAndTheRestSkipped)
{
    WorkerPool pool(3);
    std::atomic<int> calls{0};
    // Every other item takes a little while, as a rect does, so the others
    // cannot finish the whole loop in the moment the failing thread is
    // descheduled between its throw and the pool seeing it.
    EXPECT_THROW(pool.run(100000, 4,
                          [&](std::size_t i) {
                              ++calls;
                              if (i == 10) {
                                  throw std::runtime_error("bad rect");
                              }
                              const auto until =
                                  std::chrono::steady_clock::now() + std::chrono::microseconds(20);
                              while (std::chrono::steady_clock::now() < until) {
                              }
                          }),
                 std::runtime_error);
    EXPECT_LT(calls.load(), 100000);
    // The pool is usable afterwards.
    std::atomic<int> after{0};
    pool.run(50, 4, [&](std::size_t) { ++after; });
    EXPECT_EQ(after.load(), 50);
}

TEST(WorkerPool, NestedAndConcurrentCallers)
{
    WorkerPool pool(3);
    std::atomic<int> total{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) {
        callers.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                pool.run(8, 4, [&](std::size_t) { pool.run(8, 4, [&](std::size_t) { ++total; }); });
            }
        });
    }
    for (auto& t : callers) {
        t.join();
    }
    EXPECT_EQ(total.load(), 4 * 20 * 64);
}

TEST(WorkerPool, SharedPoolMatchesTheProcessors)
{
    EXPECT_GE(WorkerPool::activeProcessors(), 1u);
    EXPECT_EQ(WorkerPool::shared().threadCount() + 1, WorkerPool::activeProcessors());
}

}  // namespace
}  // namespace kit
