/*
 * Tests Offload, which runs a call on a separate thread and hands its result, or nothing if the
 * call failed, to a callback. That callback runs on the executor's main thread for an owner held
 * by shared_ptr. The fixture pairs a ManualClock with a test ManualExecutor, so main-thread work
 * runs only when runPending is called. The answer is queued from the worker thread, so settle
 * waits for Offload before it runs the pending work.
 */
#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/Offload.hpp"
#include "kit/Util/OneShot.hpp"

#include "tests/support/Util/ManualExecutor.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace kit {
namespace {

struct Owner
{
    // The outer optional records whether the callback ran at all; the inner one is the value it
    // received, which is empty for a failed or refused call.
    std::optional<std::optional<int>> got;
};

struct OffloadTest : ::testing::Test
{
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(0);
    std::shared_ptr<test::ManualExecutor> executor = std::make_shared<test::ManualExecutor>(clock);
    // The second argument starts each call on a thread; a launcher that returns false, as in the
    // second test, refuses the call instead.
    Offload offload{executor, Offload::namedThreads("offload test")};
    std::shared_ptr<Owner> owner = std::make_shared<Owner>();

    void run(std::function<int()> work)
    {
        offload.run<int, Owner>(std::move(work), owner,
                                [this](Owner& self, std::optional<int> value) {
                                    EXPECT_TRUE(executor->isMainThread());
                                    self.got = value;
                                });
    }

    // Runs the main thread's work until every call has ended and handed
    // back its answer.
    void settle()
    {
        // The worker threads run in real time, while the fixture's ManualClock never advances, so
        // this wait uses the system clock.
        ASSERT_TRUE(offload.wait(test::kWaitBudget, *SystemClock::shared()));
        executor->runPending();
    }
};

TEST_F(OffloadTest, HandsTheValueBackOnTheMainThread)
{
    std::atomic<bool> onMain{true};
    run([&] {
        onMain = executor->isMainThread();
        return 7;
    });
    settle();
    EXPECT_FALSE(onMain);
    EXPECT_EQ(owner->got, std::optional<int>(7));
}

TEST_F(OffloadTest, AFailedCallOrOneWithoutAThreadGivesNoValue)
{
    // A throwing call still reaches the callback, with an empty value.
    run([]() -> int { throw std::runtime_error("no"); });
    settle();
    ASSERT_TRUE(owner->got);
    EXPECT_FALSE(*owner->got);

    Offload refused(executor, [](std::function<void()>) { return false; });
    owner->got.reset();
    refused.run<int, Owner>([] { return 1; }, owner,
                            [](Owner& self, std::optional<int> value) { self.got = value; });
    EXPECT_FALSE(owner->got);  // Only ever on the main thread's turn.
    // No call was ever started, so the wait succeeds even with a time-out of zero.
    EXPECT_TRUE(refused.wait(0, *clock));
    executor->runPending();
    ASSERT_TRUE(owner->got);
    EXPECT_FALSE(*owner->got);
}

TEST_F(OffloadTest, AnOwnerThatIsGoneHearsNothing)
{
    bool told = false;
    auto gone = std::make_shared<Owner>();
    // The owner is released before the main thread gets its turn, so the callback is never called
    // for it.
    offload.run<int, Owner>([] { return 1; }, gone,
                            [&](Owner&, std::optional<int>) { told = true; });
    gone.reset();
    settle();
    EXPECT_FALSE(told);
}

TEST_F(OffloadTest, WaitsForTheCallsUnderWayAndLetsGoOfTheMainThreadFirst)
{
    OneShot<bool> release;
    std::atomic<bool> ran{false};
    // The executor's reference count before the call, so the test can later check that the worker
    // has let go of it.
    const long held = executor.use_count();
    run([&] {
        (void)release.wait(test::kWaitBudget, *SystemClock::shared());
        ran = true;
        return 1;
    });
    // The call is blocked on release, so this short wait of 0.05 s times out.
    EXPECT_FALSE(offload.wait(0.05, *SystemClock::shared()));
    (void)release.set(true);
    ASSERT_TRUE(offload.wait(test::kWaitBudget, *SystemClock::shared()));
    EXPECT_TRUE(ran);
    // Counted out, the thread no longer holds the executor: it may outlive
    // the main thread.
    EXPECT_EQ(executor.use_count(), held);
    executor->runPending();
    EXPECT_EQ(owner->got, std::optional<int>(1));
}

}  // namespace
}  // namespace kit
