/*
 * Tests QtMainExecutor, which runs posted work on the GUI thread. Immediate posts from several
 * threads keep each thread's order, delayed posts run no earlier than asked and in deadline order,
 * and a cancelled handle or stop() drops work. The executor may also be destroyed last on a worker
 * thread. Work only runs while the Qt event loop processes events, so each test spins it with
 * QTest::qWaitFor or qWait, bounded by test::kWaitBudgetMs.
 */
#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/QtMainExecutor.hpp"

#include "tests/app/widgets/WaitBudgetMs.hpp"

namespace app {
namespace {

using Clock = std::chrono::steady_clock;

// Elapsed seconds on the steady clock, so a job's run time can be compared with the delay it asked
// for.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(QtMainExecutor, RunsWorkFromEveryThreadOnTheGuiThreadInPostingOrder)
{
    QtMainExecutor executor;
    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> offMain = 0;
    int ran = 0;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // Counting threads that really run off the GUI thread lets the check below prove
                // that every post came from another thread.
                if (!executor.isMainThread()) {
                    ++offMain;
                }
                for (int i = 0; i < kEach; ++i) {
                    executor.post([&, t, i] {
                        EXPECT_TRUE(executor.isMainThread());
                        seen[t].push_back(i);
                        ++ran;
                    });
                }
            });
        }
    }
    EXPECT_TRUE(executor.isMainThread());
    EXPECT_EQ(offMain, kThreads);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran == kThreads * kEach; }, test::kWaitBudgetMs));
    // Order is checked per thread only; posts from different threads may interleave with each
    // other.
    for (const auto& list : seen) {
        ASSERT_EQ(list.size(), std::size_t{kEach});
        for (int i = 0; i < kEach; ++i) {
            EXPECT_EQ(list[i], i);
        }
    }
}

TEST(QtMainExecutor, DelayedWorkRunsByDeadlineAndNeverEarly)
{
    QtMainExecutor executor;
    std::vector<std::string> order;
    std::vector<std::pair<double, double>> lateness;  // (asked, ran)
    const auto start = Clock::now();
    // Posts a named job after `seconds` and records its name together with the pair (asked delay,
    // seconds actually elapsed).
    auto after = [&](double seconds, std::string name) {
        return executor.postAfter(seconds, [&, seconds, name] {
            order.push_back(name);
            lateness.emplace_back(seconds, secondsSince(start));
        });
    };
    after(0.30, "late");
    after(0.10, "first of two");
    after(0.10, "second of two");
    // The handle that postAfter returns cancels the job, so only 6 of the 7 jobs run.
    auto cancelled = after(0.05, "cancelled");
    // Zero and negative delays are already due and run first, in posting order; the two 0.10 s
    // jobs likewise keep their posting order.
    after(0.0, "at once");
    after(-1.0, "in the past");
    cancelled.cancel();
    std::jthread worker([&] { after(0.20, "from a worker"); });
    worker.join();

    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 6; }, test::kWaitBudgetMs));
    EXPECT_EQ(order, (std::vector<std::string>{"at once", "in the past", "first of two",
                                               "second of two", "from a worker", "late"}));
    for (const auto& [asked, ran] : lateness) {
        EXPECT_GE(ran, asked) << "asked for " << asked << " s";
    }
    // A further 100 ms, well past the cancelled job's 0.05 s deadline, shows that it does not run
    // late either.
    QTest::qWait(100);
    EXPECT_EQ(order.size(), 6u) << "the cancelled work stays cancelled";
}

TEST(QtMainExecutor, WorkThatFallsDueBehindABusyLoopRunsByDeadline)
{
    // The main thread is busy past every deadline, so the work posted from
    // the worker (whose timer can only be started once the loop runs again)
    // falls due together with the main thread's later work. The deadlines
    // are far enough apart that their order holds however late the worker
    // starts, unless posting took longer than the gaps (then the round says
    // nothing and is not judged).
    int judged = 0;
    for (int round = 0; round < 5; ++round) {
        QtMainExecutor executor;
        std::vector<std::string> order;
        const auto start = Clock::now();
        executor.postAfter(0.40, [&] { order.emplace_back("main, 400 ms"); });
        std::jthread([&] {
            executor.postAfter(0.02, [&] { order.emplace_back("worker, 20 ms"); });
            executor.postAfter(0.20, [&] { order.emplace_back("worker, 200 ms"); });
        }).join();
        executor.postAfter(0.02, [&] { order.emplace_back("main, 20 ms"); });
        const double posting = secondsSince(start);
        // Sleeping keeps the event loop from running, so all four deadlines pass before any job
        // runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));

        ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 4; }, test::kWaitBudgetMs));
        // Past 0.15 s of posting, the main thread's 20 ms deadline could fall near or after the
        // worker's 200 ms one, so the expected order no longer follows.
        if (posting > 0.15) {
            continue;
        }
        ++judged;
        EXPECT_EQ(order, (std::vector<std::string>{"worker, 20 ms", "main, 20 ms", "worker, 200 ms",
                                                   "main, 400 ms"}))
            << "round " << round << ", posted in " << posting << " s";
    }
    if (judged == 0) {
        GTEST_SKIP() << "posting took longer than the gaps between the deadlines in every round";
    }
}

TEST(QtMainExecutor, StopDropsQueuedAndLaterWork)
{
    QtMainExecutor executor;
    int ran = 0;
    executor.post([&] { ++ran; });
    executor.postAfter(0.01, [&] { ++ran; });
    // Both the work queued before stop() and everything posted after it, from either thread, must
    // be dropped; 50 ms gives the 10 ms timers time to fire if they were not.
    executor.stop();
    executor.post([&] { ++ran; });
    executor.postAfter(0.01, [&] { ++ran; });
    std::jthread([&] { executor.postAfter(0.01, [&] { ++ran; }); }).join();
    QTest::qWait(50);
    EXPECT_EQ(ran, 0);
}

TEST(QtMainExecutor, MayBeReleasedLastOnAWorkerThread)
{
    auto executor = std::make_shared<QtMainExecutor>();
    int ran = 0;
    executor->post([&] { ++ran; });
    // The only shared_ptr moves into the worker, so reset() destroys the executor there, off the
    // GUI thread, while a timer it started is still pending.
    std::jthread([owned = std::move(executor)]() mutable {
        owned->postAfter(0.01, [] {});
        owned.reset();
    }).join();
    // What was queued may run or be dropped; nothing may crash or leak.
    QTest::qWait(50);
    EXPECT_LE(ran, 1);
}

}  // namespace
}  // namespace app
