#include <atomic>
#include <barrier>
#include <chrono>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Transfer/Answer.hpp"
#include "kit/Transfer/OutgoingFile.hpp"
#include "kit/Util/MonotonicClock.hpp"

namespace kit {
namespace {

using Wait = Answer::Wait;

TEST(Answer, WaitsThatNeedNoWaiting)
{
    const struct
    {
        const char* name;
        std::vector<std::optional<std::string>> sets;
        bool stopped;
        Wait expected;
    } cases[] = {
        {"set with no text", {std::nullopt}, false, Wait::answered(std::nullopt)},
        {"set with a text", {"No room."}, false, Wait::answered("No room.")},
        {"second set ignored", {"first", "second"}, false, Wait::answered("first")},
        {"plain yes then a text", {std::nullopt, "late"}, false, Wait::answered(std::nullopt)},
        {"stopped, unanswered", {}, true, Wait::cancelled()},
        {"stopped, but answered", {"kept"}, true, Wait::answered("kept")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A manual clock that nobody advances: a wait that blocked would
        // never end, so each of these must return at once.
        ManualClock clock;
        Answer answer;
        for (const auto& text : c.sets) {
            answer.set(text);
        }
        std::stop_source stop;
        if (c.stopped) {
            stop.request_stop();
        }
        EXPECT_EQ(answer.wait(600, clock, stop.get_token()), c.expected);
        EXPECT_EQ(clock.waiters(), 0);
    }
}

TEST(Answer, OneSetReachesEveryWaiter)
{
    auto clock = std::make_shared<ManualClock>();
    Answer answer;
    std::vector<Wait> results(3);
    {
        std::vector<std::jthread> waiters;
        for (auto& result : results) {
            waiters.emplace_back([&] { result = answer.wait(600, *clock); });
        }
        ASSERT_TRUE(clock->awaitWaiters(3));
        answer.set("The connection was closed.");
        answer.set("ignored");
    }
    for (const auto& result : results) {
        EXPECT_EQ(result, Wait::answered("The connection was closed."));
    }
    EXPECT_EQ(answer.wait(1, *clock), Wait::answered("The connection was closed."));
}

TEST(Answer, TimesOutOnTheManualClockAndStaysUnanswered)
{
    ManualClock clock;
    Answer answer;
    std::optional<Wait> result;
    std::jthread waiter([&] { result = answer.wait(2, clock); });
    ASSERT_TRUE(clock.awaitWaiters(1));
    clock.advance(1.5);
    clock.advance(0.5);
    waiter.join();
    EXPECT_EQ(result, Wait::timedOut());
    EXPECT_FALSE(answer.isAnswered());

    answer.set("Refused.");
    EXPECT_EQ(answer.wait(2, clock), Wait::answered("Refused."));
    EXPECT_EQ(answer.answer(), std::optional<std::optional<std::string>>("Refused."));
}

TEST(Answer, StopEndsALongWaitAtOnce)
{
    Answer answer;
    std::optional<Wait> result;
    std::jthread waiter(
        [&](std::stop_token stop) { result = answer.wait(600, *SystemClock::shared(), stop); });
    waiter.request_stop();
    waiter.join();
    EXPECT_EQ(result, Wait::cancelled());
}

// Each round races a set, a stop request and a 1 ms deadline on the real clock.
// Every waiter must come back exactly once, with an outcome that is possible:
// an answer only with the text that was set, and always the answer when the
// wait began after set() returned. One waiter thread serves every round. The
// rounds and the pauses between them are counted in work, not in time, so a
// loaded machine makes the test slower but never longer in steps.
TEST(Answer, RaceOfSetStopAndDeadline)
{
    constexpr int kRounds = 2000;
    std::shared_ptr<Answer> answer;
    std::stop_source stop;
    std::atomic<bool> setDone{false};
    Wait result;
    bool startedAfterSet = false;
    int returns = 0;
    std::barrier sync(2);
    std::jthread waiter([&] {
        for (int round = 0; round < kRounds; ++round) {
            sync.arrive_and_wait();  // the round is set up
            startedAfterSet = setDone.load();
            result = answer->wait(0.001, *SystemClock::shared(), stop.get_token());
            ++returns;
            sync.arrive_and_wait();  // the round is over
        }
    });
    int outcomes[3] = {};
    std::atomic<int> spun{0};
    for (int round = 0; round < kRounds; ++round) {
        answer = std::make_shared<Answer>();
        stop = std::stop_source();
        setDone = false;
        sync.arrive_and_wait();
        if (round % 8 == 0) {
            // Lands the set and the stop before, around and after the
            // waiter's deadline: pauses of a growing amount of work.
            const int steps = 60'000 * ((round / 8) % 6);
            for (int i = 0; i < steps; ++i) {
                spun.fetch_add(1, std::memory_order_relaxed);
            }
        }
        if (round % 2 == 0) {
            answer->set("yes");
            setDone = true;
            stop.request_stop();
        } else {
            stop.request_stop();
            answer->set("yes");
            setDone = true;
        }
        sync.arrive_and_wait();
        ASSERT_EQ(returns, round + 1);
        if (result.outcome == Wait::Outcome::answered) {
            ASSERT_EQ(result.text, std::optional<std::string>("yes")) << "round " << round;
        } else {
            ASSERT_FALSE(startedAfterSet) << "round " << round;
            ASSERT_EQ(result.text, std::nullopt);
        }
        ++outcomes[static_cast<int>(result.outcome)];
    }
    EXPECT_EQ(outcomes[0] + outcomes[1] + outcomes[2], kRounds);
    std::cout << "answered " << outcomes[0] << ", timed out " << outcomes[1] << ", cancelled "
              << outcomes[2] << "\n";
}

TEST(OutgoingFile, KeepsTheFirstReason)
{
    OutgoingFile file;
    EXPECT_EQ(file.why(), std::nullopt);
    file.noteWhy("Disk full.");
    file.noteWhy("Other.");
    EXPECT_EQ(file.why(), "Disk full.");
    EXPECT_FALSE(file.accepted().isAnswered());
    EXPECT_FALSE(file.finished().isAnswered());
}

}  // namespace
}  // namespace kit
