/*
 * Exercises the threading helpers with timing the test controls: ManualExecutor runs posted and
 * delayed work only when the test pumps it, and ManualClock moves only when told. This lets waits
 * and delays be checked exactly. ThreadExecutor and SerialQueue are checked for order, thread
 * names and teardown from their own work. Observable is checked for which changes reach which
 * observers when subscriptions change mid-notification. WaitGroup is checked for timeouts, stops
 * and completion callbacks, and awaitOnMain for results, errors and cancellation.
 */
#include <pthread.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Util/MainExecutor.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/Observable.hpp"
#include "kit/Util/SerialQueue.hpp"
#include "kit/Util/Subscription.hpp"
#include "kit/Util/ThreadExecutor.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Util/WaitGroup.hpp"

#include "tests/support/Util/ManualExecutor.hpp"

namespace kit {
namespace {

using test::ManualExecutor;

// Linux thread names hold at most 15 characters plus the terminator, so longer names read back cut
// short, as the expectations below show.
std::string currentThreadName()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(ManualExecutor, RunsPostedAndDueWorkInOrder)
{
    ManualExecutor executor;
    std::vector<std::string> log;
    executor.postAfter(1.0, [&] { log.push_back("1s-a"); });
    executor.postAfter(0.5, [&] { log.push_back("0.5s"); });
    executor.postAfter(1.0, [&] { log.push_back("1s-b"); });
    auto cancelled = executor.postAfter(0.7, [&] { log.push_back("cancelled"); });
    executor.post([&] {
        log.push_back("posted");
        executor.post([&] { log.push_back("posted by work"); });
    });
    // Cancelled before any pumping, the 0.7 s task never runs and is never counted.
    cancelled.cancel();

    EXPECT_TRUE(log.empty()) << "nothing runs until the test pumps";
    // Work posted by running work is run in the same pass, so runPending reports 2 and runs no
    // delayed task.
    EXPECT_EQ(executor.runPending(), 2u);
    EXPECT_EQ(log, (std::vector<std::string>{"posted", "posted by work"}));

    // Advancing 0.6 s runs only the 0.5 s task. The next 0.4 s reaches 1.0 and runs both 1 s tasks
    // in the order they were posted.
    EXPECT_EQ(executor.advance(0.6), 1u);
    EXPECT_EQ(executor.advance(0.4), 2u);
    EXPECT_EQ(log, (std::vector<std::string>{"posted", "posted by work", "0.5s", "1s-a", "1s-b"}));
    EXPECT_EQ(executor.pendingCount(), 0u);
    EXPECT_DOUBLE_EQ(executor.clock().now(), 1.0);
}

TEST(ManualExecutor, AdvanceStepsThroughEveryPeriod)
{
    ManualExecutor executor;
    std::vector<double> ticks;
    std::function<void()> tick = [&] {
        ticks.push_back(executor.clock().now());
        executor.postAfter(0.5, tick);
    };
    executor.postAfter(0.5, tick);
    // The clock steps to each due time in turn, so a task re-posted from inside runs within the
    // same advance. Ticks come at 0.5, 1.0, 1.5 and 2.0, and the clock ends at 2.2.
    executor.advance(2.2);
    ASSERT_EQ(ticks.size(), 4u);
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_NEAR(ticks[i], 0.5 * static_cast<double>(i + 1), 1e-9);
    }
    EXPECT_NEAR(executor.clock().now(), 2.2, 1e-9);
}

TEST(ManualExecutor, RunsWorkPostedFromOtherThreads)
{
    ManualExecutor executor;
    std::atomic<bool> workerSawMain{true};
    bool ran = false;
    std::jthread worker([&] {
        workerSawMain = executor.isMainThread();
        executor.post([&] { ran = executor.isMainThread(); });
    });
    // runUntil pumps on the test thread until the condition holds, so the posted work sees itself
    // on the main thread. With a 0.01 s limit and a condition that never holds, it gives up and
    // returns false.
    EXPECT_TRUE(executor.runUntil([&] { return ran; }));
    EXPECT_FALSE(workerSawMain);
    EXPECT_FALSE(executor.runUntil([] { return false; }, 0.01));
}

TEST(ThreadExecutor, RunsWorkInOrderOnItsOwnNamedThread)
{
    ThreadExecutor executor("Tollivane test main");
    std::vector<int> order;
    for (int i = 0; i < 100; ++i) {
        executor.post([&order, i] { order.push_back(i); });
    }
    // call blocks until its work runs on the executor's thread after the 100 posted tasks, then
    // returns the result. The thread name reads back cut to 15 characters.
    const auto [onMain, name, size] = executor.call(
        [&] { return std::tuple(executor.isMainThread(), currentThreadName(), order.size()); });
    EXPECT_TRUE(onMain);
    EXPECT_EQ(name, "Tollivane test ");
    EXPECT_EQ(size, 100u);
    EXPECT_FALSE(executor.isMainThread());
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
    }
    // An exception thrown by the work is rethrown to the caller of call.
    EXPECT_THROW(executor.call([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
}

TEST(ThreadExecutor, DelayedWorkFollowsTheManualClockAndCanBeCancelled)
{
    auto clock = std::make_shared<ManualClock>();
    ThreadExecutor executor("Tollivane main", clock);
    std::atomic<int> fired{0};
    auto kept = executor.postAfter(15, [&] { fired += 1; });
    auto cancelled = executor.postAfter(10, [&] { fired += 100; });
    cancelled.cancel();
    // Waiting until the executor thread sleeps on the clock keeps the advances from landing before
    // it starts waiting.
    ASSERT_TRUE(clock->awaitWaiters(1));
    clock->advance(14.9);
    EXPECT_EQ(executor.call([&] { return fired.load(); }), 0);
    clock->advance(0.1);
    WaitGroup done;
    done.enter();
    executor.postAfter(0, [&] { done.leave(); });
    ASSERT_TRUE(done.wait(10, *SystemClock::shared()));
    EXPECT_EQ(fired.load(), 1);
    EXPECT_FALSE(kept.isCancelled());
    EXPECT_TRUE(cancelled.isCancelled());
}

TEST(ThreadExecutor, LastOwnerDroppedInsideItsOwnTask)
{
    auto executor = std::make_shared<ThreadExecutor>();
    WaitGroup done;
    done.enter();
    ThreadExecutor* raw = executor.get();
    // The shared pointer is moved into the task, so the raw pointer is what remains to post
    // through.
    raw->post([owner = std::move(executor), &done]() mutable {
        owner.reset();  // destroys the executor on its own thread: must not join itself
        done.leave();
    });
    EXPECT_TRUE(done.wait(10, *SystemClock::shared()));
}

TEST(Observable, TellsObserversOnlyOfRealChanges)
{
    Observable<int> value(1);
    std::vector<int> seen;
    auto subscription = value.subscribe([&](const int& v) { seen.push_back(v); });
    // set reports and announces a change only when the new value differs from the held one.
    EXPECT_FALSE(value.set(1));
    EXPECT_TRUE(value.set(2));
    EXPECT_TRUE(value.set(3));
    EXPECT_FALSE(value.set(3));
    EXPECT_EQ(seen, (std::vector<int>{2, 3}));
    subscription.reset();
    value.set(4);
    EXPECT_EQ(seen, (std::vector<int>{2, 3}));
    EXPECT_EQ(value.observerCount(), 0u);
}

TEST(Observable, ReplaceTellsObserversOfEveryAssignment)
{
    Observable<int> value(1);
    std::vector<int> seen;
    auto subscription = value.subscribe([&](const int& v) { seen.push_back(v); });
    // replace notifies on every call, even with an equal value, while set still compares.
    value.replace(1);
    value.replace(2);
    value.replace(2);
    EXPECT_FALSE(value.set(2));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(value.get(), 2);
}

TEST(Observable, SubscriptionsDroppedDuringANotification)
{
    Observable<std::string> value("a");
    std::vector<std::string> log;
    Subscription first;
    Subscription second;
    Subscription third;
    first = value.subscribe([&](const std::string& v) {
        log.push_back("first " + v);
        first.reset();  // its own, while it runs
        third.reset();  // a later one: it must not be called any more
    });
    second = value.subscribe([&](const std::string& v) {
        log.push_back("second " + v);
        if (v == "b") {
            value.set("c");  // nested change: everyone still subscribed hears it
        }
    });
    third = value.subscribe([&](const std::string& v) { log.push_back("third " + v); });

    // first drops itself and third while handling b, so third never hears it. second's nested set
    // to c then reaches only second, leaving one observer.
    value.set("b");
    EXPECT_EQ(log, (std::vector<std::string>{"first b", "second b", "second c"}));
    EXPECT_EQ(value.get(), "c");
    EXPECT_EQ(value.observerCount(), 1u);
}

// An observer that changes the value again has everyone told of the newer
// value; observers after it must not then be handed the older one, or they
// would be left showing a value the model no longer holds.
TEST(Observable, NestedChangeLeavesNoObserverWithAStaleValue)
{
    Observable<int> value(0);
    std::vector<int> early;
    std::vector<int> late;
    auto first = value.subscribe([&](const int& v) {
        early.push_back(v);
        if (v == 1) {
            value.set(2);
        }
    });
    auto second = value.subscribe([&](const int& v) { late.push_back(v); });

    // set(1) calls first with 1, which sets 2, so first and second are told of 2. The outer pass
    // then skips second, so late never holds 1.
    value.set(1);
    EXPECT_EQ(value.get(), 2);
    EXPECT_EQ(early, (std::vector<int>{1, 2}));
    EXPECT_EQ(late, (std::vector<int>{2}));

    // The observable may go away inside a notification.
    auto owned = std::make_unique<Observable<int>>(0);
    std::vector<int> told;
    // dropper destroys the observable in the middle of set, yet the observer after it is still
    // told 5.
    auto dropper = owned->subscribe([&](const int&) { owned.reset(); });
    auto after = owned->subscribe([&](const int& v) { told.push_back(v); });
    owned->set(5);
    EXPECT_EQ(owned, nullptr);
    EXPECT_EQ(told, (std::vector<int>{5}));
}

TEST(Observable, SubscriptionMayOutliveTheValue)
{
    Subscription kept;
    {
        Observable<int> value;
        kept = value.subscribe([](const int&) {});
        Subscription moved = std::move(kept);
        kept = std::move(moved);
        EXPECT_TRUE(kept.isActive());
    }
    // Resetting after the observable is gone still ends the subscription.
    kept.reset();
    EXPECT_FALSE(kept.isActive());
}

TEST(SerialQueue, RunsOneAtATimeInOrderAndDrainsAfterDestruction)
{
    auto order = std::make_shared<std::vector<int>>();
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> namedRight{true};
    WaitGroup done;
    {
        SerialQueue queue("Tollivane.FileTransfer.open");
        for (int i = 0; i < 200; ++i) {
            done.enter();
            // Each task checks that no other task runs at the same time and that its thread
            // carries the queue's label cut to 15 characters. order is held by shared pointer, so
            // the tasks keep it alive.
            queue.async([&, order, i] {
                if (++running > 1) {
                    overlapped = true;
                }
                if (currentThreadName() != "Tollivane.FileT") {
                    namedRight = false;
                }
                order->push_back(i);
                --running;
                done.leave();
            });
        }
        // The queue goes away here with work still queued; nothing waits.
    }
    // All 200 tasks still run in posting order after the queue is destroyed.
    ASSERT_TRUE(done.wait(10, *SystemClock::shared()));
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(order->size(), 200u);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ((*order)[static_cast<std::size_t>(i)], i);
    }
    EXPECT_TRUE(namedRight);
}

TEST(SerialQueue, KnowsItsOwnWorker)
{
    SerialQueue queue("Tollivane.FileTransfer.finish");
    WaitGroup done;
    std::atomic<bool> current{false};
    done.enter();
    queue.async([&] {
        // isCurrent is true only on the queue's own worker thread.
        current = queue.isCurrent();
        done.leave();
    });
    ASSERT_TRUE(done.wait(10, *SystemClock::shared()));
    EXPECT_TRUE(current);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(WaitGroup, LongWaitsEndWhenTheManualClockPassesThem)
{
    for (const double timeout : {15.0, 120.0}) {
        SCOPED_TRACE(timeout);
        ManualClock clock;
        WaitGroup group;
        group.enter();
        std::atomic<int> result{-1};
        std::jthread waiter([&] { result = group.wait(timeout, clock) ? 1 : 0; });
        ASSERT_TRUE(clock.awaitWaiters(1));
        // Half a second short of the timeout the wait goes on. The last half second ends it with
        // false and leaves the count at 1.
        clock.advance(timeout - 0.5);
        EXPECT_EQ(result.load(), -1);
        clock.advance(0.5);
        waiter.join();
        EXPECT_EQ(result.load(), 0);
        EXPECT_EQ(group.count(), 1);
    }
}

TEST(WaitGroup, WaitEndsOnEmptyOrStop)
{
    ManualClock clock;
    WaitGroup group;
    EXPECT_TRUE(group.wait(0, clock)) << "an empty group needs no waiting";

    group.enter();
    group.enter();
    std::atomic<int> result{-1};
    std::jthread waiter([&] { result = group.wait(120, clock) ? 1 : 0; });
    ASSERT_TRUE(clock.awaitWaiters(1));
    group.leave();
    group.leave();
    waiter.join();
    EXPECT_EQ(result.load(), 1);

    group.enter();
    std::stop_source stop;
    std::jthread stopped([&] { result = group.wait(120, clock, stop.get_token()) ? 1 : 0; });
    ASSERT_TRUE(clock.awaitWaiters(1));
    // A requested stop ends the wait early with false, though the group is not empty.
    stop.request_stop();
    stopped.join();
    EXPECT_EQ(result.load(), 0);
    group.leave();
    EXPECT_THROW(group.leave(), std::logic_error);
}

TEST(WaitGroup, NotifyRunsOnceWhenEmptied)
{
    WaitGroup group;
    int calls = 0;
    group.notify([&] { ++calls; });
    EXPECT_EQ(calls, 1) << "already empty: told at once";
    group.enter();
    group.notify([&] { ++calls; });
    group.notify([&] { ++calls; });
    EXPECT_EQ(calls, 1);
    // The last leave runs both queued callbacks once; a later enter and leave finds none left.
    std::jthread([&] { group.leave(); }).join();
    EXPECT_EQ(calls, 3);
    group.enter();
    group.leave();
    EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace kit

namespace kit {
namespace {

TEST(AwaitOnMain, RunsOnTheMainThreadAndWakesOnStop)
{
    ThreadExecutor main;
    // awaitOnMain runs the work on the main executor and returns its value, and an error thrown
    // there reaches the caller.
    EXPECT_EQ(awaitOnMain(main, [&] { return main.isMainThread() ? 7 : 0; }, {}), 7);
    EXPECT_THROW(awaitOnMain(main, []() -> int { throw TollivaneError::timeout(); }, {}),
                 TollivaneError);
    // Called from the main thread itself, it returns 8 instead of waiting on its own thread.
    EXPECT_EQ(main.call([&] { return awaitOnMain(main, [] { return 8; }, {}); }), 8);

    // A main thread that never gets to the work: the worker's stop frees it.
    test::ManualExecutor idle;
    std::optional<TollivaneError::Kind> error;
    std::jthread worker([&](std::stop_token stop) {
        try {
            awaitOnMain(
                idle, [] {}, stop);
        } catch (const TollivaneError& e) {
            error = e.kind();
        }
    });
    // idle is never pumped while the worker waits, so only the stop request ends the wait, as a
    // cancelled error.
    worker.request_stop();
    worker.join();
    EXPECT_EQ(error, TollivaneError::Kind::cancelled);
    EXPECT_EQ(idle.runPending(), 1u) << "work that runs late does no harm";
}

}  // namespace
}  // namespace kit
