/*
 * Tests for ApprovalGate, which asks a handler whether to let a sign-in in and limits those
 * questions per source and across sources. A ManualClock drives every timeout, so a wait in the
 * gate ends only when a test advances the clock. ScriptedHandler blocks until the test hands it an
 * answer, and PendingRequest runs one request on its own jthread so the test can act while the
 * request waits. The cases cover allows passing through, a busy answer while a question is open, a
 * 20 s turn-away after a refusal, pauses after refusals in a row, the 35 s limit for an unanswered
 * question, and abandoning a question when the viewer leaves or the sign-in is cancelled.
 */
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "kit/Handshake/ApprovalGate.hpp"

#include "tests/support/Util/WaitBudget.hpp"

namespace kit {
namespace {

// value() is used unchecked, so every address written in these tests must parse.
IPAddr addr(const std::string& text) { return IPAddr::parse(text).value(); }

// A handler whose answers the test hands out one at a time; until then it
// blocks (waking on its stop token, as the gate asks of handlers).
class ScriptedHandler
{
public:
    ApprovalHandler handler()
    {
        // Records the request and wakes waiters, then blocks until answer() supplies a decision or
        // the stop token fires; a stop with no answer yields deny. Each answer is consumed, so a
        // later question waits for a new one.
        return [this](const ApprovalRequest& request, std::stop_token stop) {
            std::unique_lock lock(m_mutex);
            m_asked.push_back(request);
            m_changed.notify_all();
            m_changed.wait(lock, stop, [&] { return m_answer.has_value(); });
            if (!m_answer) {
                return ApprovalDecision::deny();
            }
            const ApprovalDecision answer = *m_answer;
            m_answer.reset();
            return answer;
        };
    }

    // Hands one decision to the blocked handler. notify_all wakes both the handler and any
    // awaitAsked caller, since they share one condition variable.
    void answer(ApprovalDecision decision)
    {
        std::lock_guard lock(m_mutex);
        m_answer = decision;
        m_changed.notify_all();
    }

    // Waits (in real time) until the handler has been asked `count` times.
    bool awaitAsked(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        // Returns false if the budget runs out first, which the callers turn into a failed ASSERT
        // instead of a hang.
        return m_changed.wait_for(lock, test::kWaitBudgetDuration,
                                  [&] { return m_asked.size() >= count; });
    }

    std::size_t askedCount()
    {
        std::lock_guard lock(m_mutex);
        return m_asked.size();
    }

    std::vector<ApprovalRequest> asked()
    {
        std::lock_guard lock(m_mutex);
        return m_asked;
    }

private:
    std::mutex m_mutex;
    // condition_variable_any is needed because only it has the wait overload that takes a stop
    // token, which the handler uses.
    std::condition_variable_any m_changed;
    std::optional<ApprovalDecision> m_answer;  // Guarded by m_mutex.
    std::vector<ApprovalRequest> m_asked;      // Guarded by m_mutex.
};

// One request of the gate running on a thread of its own.
class PendingRequest
{
public:
    PendingRequest(ApprovalGate& gate, const IPAddr& from, std::atomic<bool>& wanted)
    {
        // The promise is shared so the thread lambda owns it by value; the future stays here for
        // result() and done().
        auto promise = std::make_shared<std::promise<std::optional<ApprovalDecision>>>();
        m_result = promise->get_future();
        // gate and wanted are captured by reference, so both must outlive the thread. The gate
        // reads wanted each time it checks whether the viewer still waits. On destruction the
        // jthread requests stop and joins, so an open request is ended through its stop token.
        m_thread = std::jthread([&gate, from, &wanted, promise](std::stop_token stop) {
            promise->set_value(gate.request(
                kRequest, from, [&] { return wanted.load(); }, stop));
        });
    }

    // The decision, waiting up to the wait budget of real time for it.
    std::optional<ApprovalDecision> result()
    {
        // Waits in real time, not on the ManualClock, because the gate's own timers move only when
        // the test advances that clock.
        if (m_result.wait_for(test::kWaitBudgetDuration) != std::future_status::ready) {
            ADD_FAILURE() << "the request did not end";
            // Returning allow(true), which no test here expects, also makes the caller's assertion
            // fail.
            return ApprovalDecision::allow(true);  // something no test expects
        }
        return m_result.get();
    }

    // Polls without waiting, to show that a request is still open.
    bool done() { return m_result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
    void cancel() { m_thread.request_stop(); }

    // Every test sends this same request; HandlerSeesTheRequest checks that it reaches the handler
    // unchanged.
    static inline const ApprovalRequest kRequest{"Laptop", "ann", "192.0.2.7"};

private:
    std::future<std::optional<ApprovalDecision>> m_result;
    std::jthread m_thread;
};

class ApprovalGateTest : public ::testing::Test
{
protected:
    // Asks with a handler that answers at once.
    std::optional<ApprovalDecision> ask(const std::string& from, ApprovalDecision answer)
    {
        // The handler returns its fixed answer at once and the viewer always wants one. Any other
        // result therefore means the gate answered without asking.
        gate.setHandler([answer](const ApprovalRequest&, std::stop_token) { return answer; });
        return gate.request(PendingRequest::kRequest, addr(from), [] { return true; });
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(5000);
    // Declared before the gate: the gate's end waits for the handler threads
    // that still use it.
    ScriptedHandler script;
    ApprovalGate gate{clock};
};

TEST_F(ApprovalGateTest, AllowPassesThroughWithoutTurningTheSourceAway)
{
    // Both allows come back unchanged, and the second question from the same source is still
    // asked, so an approval leaves no turn-away.
    EXPECT_EQ(ask("192.0.2.7", ApprovalDecision::allow(true)), ApprovalDecision::allow(true));
    EXPECT_EQ(ask("192.0.2.7", ApprovalDecision::allow(false)), ApprovalDecision::allow(false));
}

TEST_F(ApprovalGateTest, HandlerSeesTheRequest)
{
    gate.setHandler(script.handler());
    std::atomic<bool> wanted = true;
    PendingRequest pending(gate, addr("192.0.2.7"), wanted);
    ASSERT_TRUE(script.awaitAsked(1));
    script.answer(ApprovalDecision::allow(false));
    EXPECT_EQ(pending.result(), ApprovalDecision::allow(false));
    // The handler was asked exactly once, with the request as sent.
    EXPECT_EQ(script.asked(), std::vector<ApprovalRequest>{PendingRequest::kRequest});
}

TEST_F(ApprovalGateTest, SecondRequestWhileAQuestionIsOpenIsBusy)
{
    gate.setHandler(script.handler());
    std::atomic<bool> wanted = true;
    PendingRequest first(gate, addr("192.0.2.7"), wanted);
    ASSERT_TRUE(script.awaitAsked(1));

    // While the first question is open, a second request gets nullopt at once instead of queuing
    // behind it.
    EXPECT_EQ(gate.request(PendingRequest::kRequest, addr("192.0.2.8"), [] { return true; }),
              std::nullopt);
    script.answer(ApprovalDecision::allow(false));
    EXPECT_EQ(first.result(), ApprovalDecision::allow(false));
    // The busy answer counted nothing against 192.0.2.8.
    EXPECT_EQ(ask("192.0.2.8", ApprovalDecision::allow(false)), ApprovalDecision::allow(false));
}

TEST_F(ApprovalGateTest, DenyTurnsTheSourceAwayFor20Seconds)
{
    EXPECT_EQ(ask("192.0.2.7", ApprovalDecision::deny()), ApprovalDecision::deny());

    gate.setHandler(script.handler());
    // At 19.9 s the v4-mapped form of the same source is still denied by the gate itself, since
    // the handler is never asked.
    clock->advance(19.9);
    EXPECT_EQ(gate.request(PendingRequest::kRequest, addr("::ffff:192.0.2.7"), [] { return true; }),
              ApprovalDecision::deny());
    EXPECT_EQ(script.askedCount(), 0u);

    EXPECT_EQ(ask("192.0.2.8", ApprovalDecision::allow(false)), ApprovalDecision::allow(false));
    // At exactly 20 s after the refusal, the turn-away is over.
    clock->advance(0.1);
    EXPECT_EQ(ask("192.0.2.7", ApprovalDecision::allow(false)), ApprovalDecision::allow(false));
}

TEST_F(ApprovalGateTest, RefusalsInARowPauseAllQuestions)
{
    // Three refusals from different sources: a 30 s pause for everyone.
    EXPECT_EQ(ask("10.0.0.1", ApprovalDecision::deny()), ApprovalDecision::deny());
    clock->advance(100);
    EXPECT_EQ(ask("10.0.0.2", ApprovalDecision::deny()), ApprovalDecision::deny());
    clock->advance(100);
    EXPECT_EQ(ask("10.0.0.3", ApprovalDecision::deny()), ApprovalDecision::deny());
    // Within the 30 s pause after the third refusal, the gate denies without consulting the
    // handler. That denial does not add to the run, since the next handler refusal is only the
    // fourth.
    clock->advance(29.9);
    EXPECT_EQ(ask("10.0.0.4", ApprovalDecision::allow(false)), ApprovalDecision::deny());
    clock->advance(0.1);
    // The fourth in the run pauses for 60 s.
    EXPECT_EQ(ask("10.0.0.4", ApprovalDecision::deny()), ApprovalDecision::deny());
    // The fourth refusal pauses for 60 s, twice the pause after the third.
    clock->advance(59.9);
    EXPECT_EQ(ask("10.0.0.5", ApprovalDecision::allow(false)), ApprovalDecision::deny());
    clock->advance(0.1);
    // An approval ends the run: the next two refusals do not pause.
    EXPECT_EQ(ask("10.0.0.5", ApprovalDecision::allow(false)), ApprovalDecision::allow(false));
    EXPECT_EQ(ask("10.0.0.6", ApprovalDecision::deny()), ApprovalDecision::deny());
    EXPECT_EQ(ask("10.0.0.7", ApprovalDecision::deny()), ApprovalDecision::deny());
    EXPECT_EQ(ask("10.0.0.8", ApprovalDecision::allow(false)), ApprovalDecision::allow(false));
}

TEST_F(ApprovalGateTest, LongQuietTimeStartsANewRun)
{
    EXPECT_EQ(ask("10.0.0.1", ApprovalDecision::deny()), ApprovalDecision::deny());
    clock->advance(10);
    EXPECT_EQ(ask("10.0.0.2", ApprovalDecision::deny()), ApprovalDecision::deny());
    // After 1800.5 s of quiet, the third refusal starts a new run instead of being its third, so
    // no pause follows.
    clock->advance(1800.5);
    EXPECT_EQ(ask("10.0.0.3", ApprovalDecision::deny()), ApprovalDecision::deny());
    EXPECT_EQ(ask("10.0.0.4", ApprovalDecision::allow(false)), ApprovalDecision::allow(false));
}

TEST_F(ApprovalGateTest, NoHandlerDeniesAndCounts)
{
    // With no handler set, each request is denied and counted as a refusal. Three of them pause
    // the gate for 30 s, during which even an allowing handler is not consulted.
    for (const char* from : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) {
        EXPECT_EQ(gate.request(PendingRequest::kRequest, addr(from), [] { return true; }),
                  ApprovalDecision::deny());
    }
    EXPECT_EQ(ask("10.0.0.4", ApprovalDecision::allow(false)), ApprovalDecision::deny());
    clock->advance(30);
    EXPECT_EQ(ask("10.0.0.4", ApprovalDecision::allow(false)), ApprovalDecision::allow(false));
}

TEST_F(ApprovalGateTest, UnansweredQuestionIsDeniedAfter35Seconds)
{
    gate.setHandler(script.handler());
    std::atomic<bool> wanted = true;
    PendingRequest pending(gate, addr("192.0.2.7"), wanted);
    ASSERT_TRUE(script.awaitAsked(1));
    // The gate waits on the clock; awaitWaiters makes sure it is waiting before each 0.25 s
    // advance. After 139 steps (34.75 s) the request is still open; the 140th step reaches 35 s
    // and the gate gives up with deny.
    for (int i = 0; i < 139; ++i) {
        ASSERT_TRUE(clock->awaitWaiters(1));
        clock->advance(0.25);
    }
    EXPECT_FALSE(pending.done());
    ASSERT_TRUE(clock->awaitWaiters(1));
    clock->advance(0.25);
    EXPECT_EQ(pending.result(), ApprovalDecision::deny());

    // The source is turned away for 20 s; another is still asked.
    EXPECT_EQ(ask("192.0.2.7", ApprovalDecision::allow(false)), ApprovalDecision::deny());
    EXPECT_EQ(ask("192.0.2.8", ApprovalDecision::allow(false)), ApprovalDecision::allow(false));
}

TEST_F(ApprovalGateTest, ViewerLeavingAbandonsTheQuestion)
{
    gate.setHandler(script.handler());
    std::atomic<bool> wanted = true;
    PendingRequest pending(gate, addr("192.0.2.7"), wanted);
    ASSERT_TRUE(script.awaitAsked(1));
    // The gate notices the viewer has gone only when it next wakes on the clock, hence one more
    // advance.
    wanted = false;
    ASSERT_TRUE(clock->awaitWaiters(1));
    clock->advance(0.25);
    EXPECT_EQ(pending.result(), ApprovalDecision::deny());

    // No 20 s refusal for the source, but the run grew: two more refusals
    // pause the gate.
    EXPECT_EQ(ask("192.0.2.7", ApprovalDecision::deny()), ApprovalDecision::deny());
    EXPECT_EQ(ask("192.0.2.9", ApprovalDecision::deny()), ApprovalDecision::deny());
    EXPECT_EQ(ask("192.0.2.10", ApprovalDecision::allow(false)), ApprovalDecision::deny());
}

TEST_F(ApprovalGateTest, CancelledSignInAbandonsTheQuestion)
{
    gate.setHandler(script.handler());
    std::atomic<bool> wanted = true;
    PendingRequest pending(gate, addr("192.0.2.7"), wanted);
    ASSERT_TRUE(script.awaitAsked(1));
    // Stopping the request's own token ends the wait with no clock advance. Unlike a timeout or a
    // refusal, this leaves the source free to be asked again at once.
    pending.cancel();
    EXPECT_EQ(pending.result(), ApprovalDecision::deny());
    EXPECT_EQ(ask("192.0.2.7", ApprovalDecision::allow(false)), ApprovalDecision::allow(false));
}

TEST_F(ApprovalGateTest, ViewerGoneBeforeAskingIsDeniedWithoutAsking)
{
    gate.setHandler(script.handler());
    // wanted is false from the start, so the gate denies before calling the handler.
    EXPECT_EQ(gate.request(PendingRequest::kRequest, addr("192.0.2.7"), [] { return false; }),
              ApprovalDecision::deny());
    EXPECT_EQ(script.askedCount(), 0u);
    // Nothing was counted: three refusals are still needed for a pause.
    EXPECT_EQ(ask("10.0.0.1", ApprovalDecision::deny()), ApprovalDecision::deny());
    EXPECT_EQ(ask("10.0.0.2", ApprovalDecision::deny()), ApprovalDecision::deny());
    EXPECT_EQ(ask("10.0.0.3", ApprovalDecision::allow(false)), ApprovalDecision::allow(false));
}

}  // namespace
}  // namespace kit
