/*
 * Tests OneShot, a value that can be set once and waited for, and NamedThread, a handle to a
 * thread started with a name, an Ending and a body that takes a stop token. The OneShot tests
 * drive their waits with a ManualClock. Its waiter count tells the test that a thread is blocked
 * before the clock moves or a stop is requested. The NamedThread tests use the real clock and
 * bound every wait by the test wait budget. They cover naming, stop requests, what destroying,
 * moving or replacing a handle does to joined and detached threads, a thread that owns its own
 * handle, and a body that throws.
 */
#include <pthread.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/NamedThread.hpp"
#include "kit/Util/OneShot.hpp"

#include "tests/support/Util/WaitBudget.hpp"

namespace kit {
namespace {

using Ending = NamedThread::Ending;

// One SystemClock for every real-time wait in these tests, built on first use as a function-local
// static.
SystemClock& realClock()
{
    static SystemClock clock;
    return clock;
}

// The 16-byte buffer is the size pthread_getname_np needs for a Linux thread name: 15 bytes plus
// the terminating null. This is why the name test expects a shortened name.
std::string currentThreadName()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(OneShot, TheFirstSetWinsAndTheValueStays)
{
    OneShot<std::string> shot;
    EXPECT_FALSE(shot.isSet());
    EXPECT_EQ(shot.get(), std::nullopt);
    EXPECT_TRUE(shot.set("first"));
    // A second set reports false and leaves the first value in place.
    EXPECT_FALSE(shot.set("second"));
    EXPECT_TRUE(shot.isSet());
    EXPECT_EQ(shot.get(), "first");
    EXPECT_EQ(shot.value(), "first");

    // A value that can only move, taken out by its sole waiter.
    OneShot<std::unique_ptr<int>> owned;
    EXPECT_TRUE(owned.set(std::make_unique<int>(7)));
    // This clock is never advanced, yet the wait with a time-out of 1 succeeds, because the value
    // is already set.
    ManualClock clock;
    ASSERT_TRUE(owned.wait(1, clock));
    // value() gives access the test can move from, so the unique_ptr is taken out of the OneShot
    // here.
    const std::unique_ptr<int> taken = std::move(owned.value());
    EXPECT_EQ(*taken, 7);

    // With no type argument, the OneShot carries only the fact that it was set, and it still
    // refuses a second set.
    OneShot<> fact;
    EXPECT_TRUE(fact.set());
    EXPECT_FALSE(fact.set());
}

TEST(OneShot, WaitEndsOnTheValueTheDeadlineOrTheStop)
{
    ManualClock clock;
    {
        // A value already there wins over a stop already requested, and
        // neither needs the clock to move.
        OneShot<int> shot;
        shot.set(3);
        std::stop_source stop;
        stop.request_stop();
        EXPECT_TRUE(shot.wait(OneShot<int>::kNoTimeout, clock, stop.get_token()));
        // No waiter is registered on the clock, which shows the wait returned at once instead of
        // blocking.
        EXPECT_EQ(clock.waiters(), 0);
    }
    {
        OneShot<int> shot;
        bool result = true;
        std::jthread waiter([&] { result = shot.wait(2, clock); });
        // The thread must be blocked in its wait before the clock moves, so that the advance by 2
        // reaches a wait already counting from the clock's current time.
        ASSERT_TRUE(clock.awaitWaiters(1, test::kWaitBudget));
        clock.advance(2);
        waiter.join();
        EXPECT_FALSE(result) << "the deadline passed with no value";
        EXPECT_FALSE(shot.isSet());
    }
    {
        OneShot<int> shot;
        bool result = true;
        // A jthread passes its own stop token to a callable that accepts one, so request_stop
        // below ends this wait.
        std::jthread waiter([&](std::stop_token stop) {
            result = shot.wait(OneShot<int>::kNoTimeout, clock, stop);
        });
        ASSERT_TRUE(clock.awaitWaiters(1, test::kWaitBudget));
        waiter.request_stop();
        waiter.join();
        EXPECT_FALSE(result) << "a stop ends a wait without a time-out";
    }
    {
        OneShot<int> shot;
        std::vector<std::jthread> waiters;
        std::atomic<int> woken{0};
        for (int i = 0; i < 3; ++i) {
            waiters.emplace_back([&] {
                if (shot.wait(OneShot<int>::kNoTimeout, clock) && shot.value() == 5) {
                    ++woken;
                }
            });
        }
        // All three threads are blocked before the set, so the test covers waking waiters that are
        // already waiting, not threads that find the value on arrival.
        ASSERT_TRUE(clock.awaitWaiters(3, test::kWaitBudget));
        shot.set(5);
        // Destroying the jthreads joins them, so woken holds its final count when it is checked.
        waiters.clear();
        EXPECT_EQ(woken, 3) << "one set reaches every waiter";
    }
}

TEST(NamedThread, RunsNamedAndEndsOnItsStopToken)
{
    for (const Ending ending : {Ending::joined, Ending::detached}) {
        SCOPED_TRACE(ending == Ending::joined ? "joined" : "detached");
        OneShot<std::string> name;
        NamedThread thread =
            NamedThread::start("Tollivane longer name", ending, [&](std::stop_token stop) {
                name.set(currentThreadName());
                // This OneShot is never set, so the body ends only when the thread's stop token
                // fires.
                OneShot<> never;
                never.wait(OneShot<>::kNoTimeout, realClock(), stop);
            });
        // The body records its name first, so waiting for it also proves the thread is running
        // before the checks.
        ASSERT_TRUE(name.wait(test::kWaitBudget, realClock()));
        EXPECT_EQ(name.value(), "Tollivane longe") << "Linux keeps the first 15 bytes";
        EXPECT_FALSE(thread.isFinished());
        EXPECT_FALSE(thread.stopRequested());
        thread.requestStop();
        EXPECT_TRUE(thread.stopRequested());
        EXPECT_TRUE(thread.wait(test::kWaitBudget, realClock()));
        EXPECT_TRUE(thread.isFinished());
    }
    // A default-constructed handle owns no thread, so every query reports it as ended.
    const NamedThread empty;
    EXPECT_TRUE(empty.isFinished());
    EXPECT_TRUE(empty.stopRequested()) << "an empty handle has no thread left to run";
    ManualClock clock;
    EXPECT_TRUE(empty.wait(1, clock));
}

// A joined thread is over when its handle goes; a detached one is only asked
// to stop, and what it captured is released before it counts as ended.
TEST(NamedThread, EndingDecidesWhatTheHandleWaitsFor)
{
    {
        // The flag is held by shared_ptr so that use_count can show whether the thread's copy of
        // the capture is gone.
        auto ran = std::make_shared<std::atomic<bool>>(false);
        {
            NamedThread thread =
                NamedThread::start("joined", Ending::joined, [ran](std::stop_token stop) {
                    OneShot<> never;
                    never.wait(OneShot<>::kNoTimeout, realClock(), stop);
                    *ran = true;
                });
            // The handle is moved into another before its scope ends, so the destructor that runs
            // belongs to the moved-to handle.
            NamedThread other;
            other = std::move(thread);
        }
        // The body sets the flag only after its stop-bound wait returns. A true flag therefore
        // shows the destructor requested a stop and waited for the body to finish.
        EXPECT_TRUE(*ran) << "destroying the handle stopped and joined the thread";
        EXPECT_EQ(ran.use_count(), 1);
    }
    {
        OneShot<> release;
        // The pointer is moved into the body, so the weak_ptr expires only when the body's capture
        // is destroyed.
        auto captured = std::make_shared<int>(1);
        const std::weak_ptr<int> watch = captured;
        // The body copies its stop token here, so the test can see the stop state after the handle
        // is moved or replaced.
        std::stop_token seen;
        NamedThread copy;
        {
            NamedThread thread = NamedThread::start(
                "detached", Ending::detached,
                [&release, captured = std::move(captured), &seen](std::stop_token stop) {
                    seen = stop;
                    release.wait(OneShot<>::kNoTimeout, realClock());
                });
            // The copy first holds a detached thread that has already ended, so the move below
            // assigns over a handle that is not empty.
            copy = NamedThread::start("placeholder", Ending::detached, [](std::stop_token) {});
            ASSERT_TRUE(copy.wait(test::kWaitBudget, realClock()));
            copy = std::move(thread);
        }
        EXPECT_FALSE(copy.isFinished()) << "the thread still waits for its release";
        release.set();
        ASSERT_TRUE(copy.wait(test::kWaitBudget, realClock()));
        EXPECT_TRUE(watch.expired()) << "the body's captures go before the end is told";
        EXPECT_FALSE(seen.stop_requested()) << "moving the handle did not stop the thread";
        // Assigning an empty handle ends the one that held the detached thread; the token seen by
        // the body then reports a stop request.
        copy = NamedThread();
        EXPECT_TRUE(seen.stop_requested()) << "replacing the handle asked it to stop";
    }
}

// A thread that holds the last reference to its own owner, as an executor's
// last task may: its joined handle goes on the thread itself.
TEST(NamedThread, AJoinedThreadMayOutliveItsOwnHandle)
{
    OneShot<> go;
    OneShot<> handleGone;
    {
        // The custom deleter signals once the last reference to the handle is dropped.
        auto handle = std::shared_ptr<NamedThread>(new NamedThread, [&handleGone](NamedThread* h) {
            delete h;
            handleGone.set();
        });
        *handle = NamedThread::start("self", Ending::joined, [&go, handle](std::stop_token) {
            go.wait(OneShot<>::kNoTimeout, realClock());
        });
    }
    EXPECT_FALSE(handleGone.isSet()) << "the thread holds its handle";
    go.set();
    // The deleter runs once the released body drops its capture, so the joined handle is destroyed
    // from its own thread.
    EXPECT_TRUE(handleGone.wait(test::kWaitBudget, realClock()));
}

TEST(NamedThread, ABodyThatThrowsStillEnds)
{
    // The exception leaves the body, yet the handle still reports the thread as ended.
    NamedThread thread = NamedThread::start(
        "thrower", Ending::detached, [](std::stop_token) { throw std::runtime_error("dropped"); });
    EXPECT_TRUE(thread.wait(test::kWaitBudget, realClock()));
}

}  // namespace
}  // namespace kit
