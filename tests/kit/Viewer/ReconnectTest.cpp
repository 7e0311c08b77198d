// The automatic reconnect without a host: its schedule on a manual clock,
// the verdicts on failed sign-ins, the silent prompts, and how a run hands
// over, cancels and closes what it got.

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Handshake/SignInTexts.hpp"
#include "kit/Util/TollivaneError.hpp"
#include "kit/Viewer/Reconnect.hpp"
#include "kit/Viewer/ReconnectSchedule.hpp"
#include "kit/Viewer/SilentPrompts.hpp"
#include "kit/Wire/AuthCode.hpp"

#include "tests/support/Link/ConnectionThreadsSettle.hpp"
#include "tests/support/Link/SealedPair.hpp"
#include "tests/support/Util/ManualExecutor.hpp"

namespace kit {
namespace {

using Kind = Reconnect::Attempt::Kind;
using Asked = SilentPrompts::Asked;

// The host name every text and run gets, so expected sentences can be built with the same
// functions the code uses.
constexpr const char* kHost = "Studio";

// Turns an Attempt into a short string for comparing and for failure output. Only stopped carries
// its text, because that text is the verdict a run ends with.
std::string describe(const Reconnect::Attempt& attempt)
{
    switch (attempt.kind) {
        case Kind::connected:
            return "connected";
        case Kind::stopped:
            return "stopped: " + attempt.text;
        case Kind::failed:
            return "failed";
        case Kind::cutShort:
            return "cut short";
    }
    // Reached only by a value outside the enumerators; "?" then fails any comparison instead of
    // passing it.
    return "?";
}

// The same for an Outcome; failed carries its text because that is the sentence the user reads.
std::string describe(const Reconnect::Outcome& outcome)
{
    switch (outcome.kind) {
        case Reconnect::Outcome::Kind::connected:
            return "connected";
        case Reconnect::Outcome::Kind::failed:
            return "failed: " + outcome.text;
        case Reconnect::Outcome::Kind::cancelled:
            return "cancelled";
    }
    return "?";
}

// Pins the exact sentences, each with the host name put in.
TEST(ReconnectTexts, AreTheSentencesTheUserReads)
{
    EXPECT_EQ(Reconnect::unreachable(kHost),
              "The connection was lost, and Studio could not be reached again.");
    EXPECT_EQ(Reconnect::passwordNeeded(kHost),
              "Studio asks for its password again. Connect to it from the computer list.");
    EXPECT_EQ(Reconnect::identityChanged(kHost),
              "Studio's identity has changed. Connect to it from the computer list.");
    EXPECT_EQ(Reconnect::keptBreakingOff(kHost),
              "The connection to Studio kept breaking off in the middle of a message. Connect to "
              "it from the computer list.");
}

TEST(ReconnectVerdict, EveryErrorAndQuestion)
{
    // Expected texts, checked at the end against the sign-in's own constants.
    const std::string otherVersion =
        "The other computer runs a different Tollivane version. Update both.";
    const std::string invalid = "The remote computer sent an invalid response.";
    const std::string cutOff = "The connection was cut off in the middle of the sign-in.";
    const std::string needsPassword = "stopped: " + Reconnect::passwordNeeded(kHost);
    const std::string newIdentity = "stopped: " + Reconnect::identityChanged(kHost);
    // Builds a refusal as an exception pointer from an AuthCode and the host's text, as a sign-in
    // would throw it.
    const auto refused = [](AuthCode code, const char* text) {
        return std::make_exception_ptr(TollivaneError::refused(codeOf(code), text));
    };
    struct Case
    {
        const char* name;
        std::exception_ptr error;
        std::optional<Asked> asked;
        std::string verdict;
    };
    // A recorded question decides first, whatever was thrown after it. Without one, only the exact
    // other-version and invalid-response texts stop the run, and the exact cut-off text gives
    // cutShort. A wrong or required password gives the password sentence, and busy is a plain
    // failure. Other refusal codes, unknown ones such as 9 included, stop with the host's text.
    // Everything else is a plain failure to retry, a foreign exception or a null pointer included.
    const Case cases[] = {
        // A question the user would have had to answer decides, whatever the
        // sign-in failed with afterwards.
        {"identity asked", std::make_exception_ptr(TollivaneError::cancelled()), Asked::identity,
         newIdentity},
        {"password asked", std::make_exception_ptr(TollivaneError::cancelled()), Asked::password,
         needsPassword},
        {"identity asked, then busy", refused(AuthCode::busy, "Busy."), Asked::identity,
         newIdentity},
        {"password asked, then cut off", std::make_exception_ptr(TollivaneError::connect(cutOff)),
         Asked::password, needsPassword},
        {"not ours", std::make_exception_ptr(std::runtime_error("odd")), std::nullopt, "failed"},
        {"nothing thrown", nullptr, std::nullopt, "failed"},
        {"other version", std::make_exception_ptr(TollivaneError::connect(otherVersion)),
         std::nullopt, "stopped: " + otherVersion},
        {"invalid response", std::make_exception_ptr(TollivaneError::connect(invalid)),
         std::nullopt, "stopped: " + invalid},
        {"cut off", std::make_exception_ptr(TollivaneError::connect(cutOff)), std::nullopt,
         "cut short"},
        {"other sign-in text",
         std::make_exception_ptr(
             TollivaneError::connect("127.0.0.1 refused the connection. Tollivane may not be "
                                     "running there.")),
         std::nullopt, "failed"},
        {"text that only starts alike",
         std::make_exception_ptr(TollivaneError::connect(invalid + " More.")), std::nullopt,
         "failed"},
        {"wrong password", refused(AuthCode::wrongPassword, "Wrong password."), std::nullopt,
         needsPassword},
        {"password required", refused(AuthCode::passwordRequired, "A password is required."),
         std::nullopt, needsPassword},
        {"busy", refused(AuthCode::busy, "Another connection request is waiting."), std::nullopt,
         "failed"},
        {"denied", refused(AuthCode::denied, "The request was declined on Studio."), std::nullopt,
         "stopped: The request was declined on Studio."},
        {"disabled", refused(AuthCode::disabled, "Studio is not accepting connections."),
         std::nullopt, "stopped: Studio is not accepting connections."},
        {"incompatible", refused(AuthCode::incompatible, "Too old."), std::nullopt,
         "stopped: Too old."},
        {"unknown code", std::make_exception_ptr(TollivaneError::refused(9, "Something new.")),
         std::nullopt, "stopped: Something new."},
        {"protocol violation",
         std::make_exception_ptr(TollivaneError::protocolViolation("truncated message")),
         std::nullopt, "failed"},
        {"closed", std::make_exception_ptr(TollivaneError::closed()), std::nullopt, "failed"},
        {"io", std::make_exception_ptr(TollivaneError::io("recv", ECONNRESET)), std::nullopt,
         "failed"},
        {"cancelled", std::make_exception_ptr(TollivaneError::cancelled()), std::nullopt, "failed"},
        {"timeout", std::make_exception_ptr(TollivaneError::timeout()), std::nullopt, "failed"},
        {"too slow", std::make_exception_ptr(TollivaneError::tooSlow()), std::nullopt, "failed"},
        {"cut short after the sign-in", std::make_exception_ptr(TollivaneError::cutShort()),
         std::nullopt, "failed"},
    };
    // The trace names the case, so a failed expectation in the loop shows which row it came from.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(Reconnect::result(c.error, c.asked, kHost)), c.verdict);
    }
    // The sign-in fails with the very texts the verdicts compare.
    EXPECT_EQ(sign_in_texts::kOtherVersion, otherVersion);
    // Ties the table to the texts the sign-in really throws, so the two cannot drift apart
    // unnoticed.
    EXPECT_EQ(sign_in_texts::kInvalidResponse, invalid);
    EXPECT_EQ(sign_in_texts::kCutOff, cutOff);
}

// The prompts a reconnect runs without a user: they decline what only a person may answer and
// remember the first thing they declined.
TEST(SilentPrompts, AnswerOnlyWhatAnEarlierApprovalAllows)
{
    struct Case
    {
        const char* name;
        bool byApproval;
        bool askAllowed;
        bool wrongPassword;
        bool asksApproval;  // answers with an empty password
    };
    // Only a session first let in by approval, on a host that allows asking and with no
    // wrong-password flag, gets the empty password that asks for approval again. Every other case
    // declines and records password as the first question declined.
    const Case cases[] = {
        {"approved before, host may ask", true, true, false, true},
        {"approved before, last password wrong", true, true, true, false},
        {"approved before, host may not ask", true, false, false, false},
        {"password before, host may ask", false, true, false, false},
        {"password before", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SilentPrompts prompts(c.byApproval);
        const auto answer =
            prompts.askPassword(PasswordQuestion{kHost, c.askAllowed, c.wrongPassword}, {});
        if (c.asksApproval) {
            EXPECT_EQ(answer, (PasswordAnswer{"", false}));
            // A question that was answered records nothing, so result has no question to turn into
            // a verdict.
            EXPECT_EQ(prompts.first(), std::nullopt);
        } else {
            EXPECT_EQ(answer, std::nullopt);
            EXPECT_EQ(prompts.first(), Asked::password);
        }
    }

    // An identity is never trusted; a changed one and a first contact are
    // told apart, and the first question turned down is the one kept.
    const IdentityQuestion changed{kHost, "1111-2222-3333-4444-5555", "aaaa-bbbb-cccc-dddd-eeee"};
    // An empty old fingerprint marks a first contact. Declining it is recorded as a password
    // question, and because the first declined question is kept, the changed identity declined
    // after it does not replace it.
    const IdentityQuestion firstContact{kHost, "", "aaaa-bbbb-cccc-dddd-eeee"};
    // Here the changed identity is declined first, so identity stays recorded even after a
    // password is declined too.
    SilentPrompts identityFirst(true);
    EXPECT_FALSE(identityFirst.confirmIdentityChange(changed, {}));
    EXPECT_EQ(identityFirst.askPassword(PasswordQuestion{kHost, false, false}, {}), std::nullopt);
    EXPECT_EQ(identityFirst.first(), Asked::identity);
    SilentPrompts newHost(true);
    EXPECT_FALSE(newHost.confirmIdentityChange(firstContact, {}));
    EXPECT_FALSE(newHost.confirmIdentityChange(changed, {}));
    EXPECT_EQ(newHost.first(), Asked::password);
}

// The first argument is when the panel appeared and the second is now. A cancel counts once a full
// second has passed: 100.999 is still too early, and exactly 101 counts.
TEST(ReconnectCancel, CountsFromOneSecondAfterThePanelAppeared)
{
    EXPECT_FALSE(Reconnect::cancelCounts(100, 100));
    EXPECT_FALSE(Reconnect::cancelCounts(100, 100.5));
    EXPECT_FALSE(Reconnect::cancelCounts(100, 100.999));
    EXPECT_TRUE(Reconnect::cancelCounts(100, 101));
    EXPECT_TRUE(Reconnect::cancelCounts(100, 160));
}

// A run over a manual clock that starts at 5000. Each attempt records its start as an offset from
// 5000 and moves the clock on by its own length, so waits and attempts share one timeline.
TEST(ReconnectRun, TriesOnScheduleUntilTheTimeIsUp)
{
    struct Case
    {
        const char* name;
        double attemptTakes;
        std::vector<double> starts;  // seconds after the loss
    };
    std::vector<double> quick;
    // Instant failures start at 1 s and then every 3 s, up to 598 s: 200 attempts within the 600 s
    // deadline.
    for (double at = 1; at <= 598; at += 3) {
        quick.push_back(at);
    }
    ASSERT_EQ(quick.size(), 200u);
    // With 100 s attempts, the first starts at 1 and fails at 101, and the next starts after a 3 s
    // wait at 104, and so on. The one at 516 runs to 616, past the deadline, so it is the last. A
    // 600 s attempt leaves no room for a second one.
    const Case cases[] = {
        {"attempts that fail at once", 0, quick},
        // The time attempts take counts against the 600 s.
        {"attempts of 100 s", 100, {1, 104, 207, 310, 413, 516}},
        {"an attempt as long as the whole wait", 600, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<ManualClock>(5000);
        std::vector<double> starts;
        const Reconnect::Outcome outcome = Reconnect::run(kHost, clock,
                                                          [&](std::stop_token) {
                                                              starts.push_back(clock->now() - 5000);
                                                              clock->advance(c.attemptTakes);
                                                              return Reconnect::Attempt::failed();
                                                          },
                                                          {});
        EXPECT_EQ(starts, c.starts);
        // However many attempts there were, a run that runs out of time ends with the unreachable
        // sentence.
        EXPECT_EQ(describe(outcome), "failed: " + Reconnect::unreachable(kHost));
    }

    // The schedule alone: a refused next() changes nothing.
    auto clock = std::make_shared<ManualClock>(0);
    // The schedule alone on a clock at 0: its deadline is 600 s after it was made.
    ReconnectSchedule schedule(clock);
    EXPECT_EQ(schedule.deadline(), 600);
    clock->advance(599.5);
    // At 599.5 s even the first 1 s delay would pass the deadline, so next refuses.
    EXPECT_EQ(schedule.next(), std::nullopt);
    // Winding the clock back shows the refusal used nothing up: next still gives 1.0 and then 3.0.
    clock->advance(-599.5);
    EXPECT_EQ(schedule.next(), 1.0);
    EXPECT_EQ(schedule.next(), 3.0);
}

// Three cutShort attempts in a row end the run with keptBreakingOff. Any other attempt starts the
// count again, and stopped ends the run at once with its text.
TEST(ReconnectRun, GivesUpOnThreeCutOffAttemptsInARow)
{
    using A = Reconnect::Attempt;
    struct Case
    {
        const char* name;
        std::vector<A> script;
        std::string outcome;
    };
    const std::string keptBreaking = "failed: " + Reconnect::keptBreakingOff(kHost);
    const Case cases[] = {
        {"three in a row", {A::cutShort(), A::cutShort(), A::cutShort()}, keptBreaking},
        {"a failure in between starts the count again",
         {A::cutShort(), A::cutShort(), A::failed(), A::cutShort(), A::cutShort(), A::cutShort()},
         keptBreaking},
        {"a verdict ends the run at once",
         {A::cutShort(), A::failed(), A::stopped("No entry.")},
         "failed: No entry."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto clock = std::make_shared<ManualClock>();
        std::size_t calls = 0;
        const Reconnect::Outcome outcome =
            Reconnect::run(kHost, clock,
                           [&](std::stop_token) {
                               // Past the script the run should have ended: no more verdicts.
                               return calls < c.script.size() ? c.script[calls++] : A::failed();
                           },
                           {});
        EXPECT_EQ(describe(outcome), c.outcome);
        // Calls equal to the script length prove the run asked for no attempt after the one that
        // ended it.
        EXPECT_EQ(calls, c.script.size());
    }
}

// A throwing attempt is judged like a sign-in error. The foreign runtime_error is a plain failure,
// so the run tries again. The denied refusal then stops it with the host's text after exactly two
// calls.
TEST(ReconnectRun, AnAttemptThatThrowsIsJudgedLikeASignIn)
{
    auto clock = std::make_shared<ManualClock>();
    int calls = 0;
    const Reconnect::Outcome outcome =
        Reconnect::run(kHost, clock,
                       [&](std::stop_token) -> Reconnect::Attempt {
                           if (++calls == 1) {
                               throw std::runtime_error("no address known");
                           }
                           throw TollivaneError::refused(codeOf(AuthCode::denied), "Go away.");
                       },
                       {});
    EXPECT_EQ(describe(outcome), "failed: Go away.");
    EXPECT_EQ(calls, 2);
}

// A clock whose waits last until they are stopped (or 10 s of real time).
class StopOnlyClock final : public MonotonicClock
{
public:
    // The time never moves, so the schedule never reaches its deadline, and only a stop ends the
    // run.
    double now() const override { return 0; }
    // Marks itself as sleeping and wakes anyone waiting, then blocks until the stop token fires or
    // 10 s pass. It records whether the stop is what woke it.
    void sleep(double, std::stop_token stop) override
    {
        std::unique_lock lock(m_mutex);
        m_sleeping = true;
        m_changed.notify_all();
        // The predicate is always false, so neither a notify nor a spurious wakeup ends this wait;
        // only a stop request or the time limit can.
        m_changed.wait_for(lock, stop, std::chrono::seconds(10), [] { return false; });
        m_wokeByStop = stop.stop_requested();
    }
    // Never waits: it just reports whether ready already holds.
    bool waitUntil(std::unique_lock<std::mutex>&, std::condition_variable_any&, double,
                   std::stop_token, const std::function<bool()>& ready) override
    {
        return ready();
    }

    // Lets the test wait until the run's thread is inside sleep, so that a cancel lands during the
    // wait and not before it.
    bool awaitSleeping()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_sleeping; });
    }
    bool wokeByStop()
    {
        std::lock_guard lock(m_mutex);
        return m_wokeByStop;
    }

private:
    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    bool m_sleeping = false;    // Guarded by m_mutex.
    bool m_wokeByStop = false;  // Guarded by m_mutex.
};

// An attempt that gets in over `pair`.
Reconnect::AttemptFunction connectsOver(const test::SealedPair& pair)
{
    // Each call hands back the pair's viewer end as a connected session, with a fixed host id,
    // kHost, "fp" and not by approval.
    return [viewer = pair.viewer](std::stop_token) {
        return Reconnect::Attempt::connected(
            ViewerSession{viewer, "0123456789abcdef0123456789abcdef", kHost, "fp", false});
    };
}

// A run on its own thread, as the window uses it, with the main thread
// pumped by the test.
class ReconnectHandleTest : public ::testing::Test
{
protected:
    // The run works on its own thread and posts its outcome to the executor, so delivered is set
    // only when the test pumps the main thread.
    Reconnect start(std::shared_ptr<MonotonicClock> clock, Reconnect::AttemptFunction attempt)
    {
        return Reconnect::start(kHost, std::move(clock), std::move(attempt), executor,
                                [this](Reconnect::Outcome outcome) {
                                    // Fails if the outcome arrives anywhere but the main thread.
                                    EXPECT_TRUE(executor->isMainThread());
                                    delivered = std::move(outcome);
                                });
    }

    std::shared_ptr<test::ManualExecutor> executor = std::make_shared<test::ManualExecutor>();
    std::optional<Reconnect::Outcome> delivered;
};

TEST_F(ReconnectHandleTest, HandsTheOutcomeToTheMainThread)
{
    Reconnect failing = start(std::make_shared<ManualClock>(),
                              [](std::stop_token) { return Reconnect::Attempt::failed(); });
    ASSERT_TRUE(executor->runUntil([&] { return delivered.has_value(); }));
    EXPECT_EQ(describe(*delivered), "failed: " + Reconnect::unreachable(kHost));
    // wait(10) returns true once the run's thread has ended.
    EXPECT_TRUE(failing.wait(10));

    test::SealedPair pair;
    delivered.reset();
    Reconnect connecting = start(std::make_shared<ManualClock>(), connectsOver(pair));
    ASSERT_TRUE(executor->runUntil([&] { return delivered.has_value(); }));
    ASSERT_EQ(describe(*delivered), "connected");
    // The session delivered holds the very connection the attempt made, still open because the
    // receiver now owns it.
    EXPECT_EQ(delivered->session->connection, pair.viewer);
    EXPECT_FALSE(pair.viewer->isClosed()) << "the receiver owns it now";
}

// A cancel while the run waits before its first attempt ends it at once: no attempt is made, and
// nothing is delivered even after pumping.
TEST_F(ReconnectHandleTest, CancelDuringTheWaitEndsTheRunAtOnce)
{
    auto clock = std::make_shared<StopOnlyClock>();
    int attempts = 0;
    Reconnect reconnect = start(clock, [&](std::stop_token) {
        ++attempts;
        return Reconnect::Attempt::failed();
    });
    // Waiting until the run sleeps makes sure the cancel lands during the wait.
    ASSERT_TRUE(clock->awaitSleeping());
    reconnect.cancel();
    ASSERT_TRUE(reconnect.wait(10));
    EXPECT_TRUE(clock->wokeByStop());
    executor->runPending();
    EXPECT_EQ(attempts, 0);
    EXPECT_FALSE(delivered) << "a cancelled run tells no one";
}

// An owner that lets go of the run still hears how it ended: cancelled when
// it stopped while waiting, or the session that had got in before the
// request (the receiver closes it).
TEST_F(ReconnectHandleTest, AReleasedRunStillReportsItsEnd)
{
    auto clock = std::make_shared<StopOnlyClock>();
    Reconnect waiting = start(clock, [](std::stop_token) { return Reconnect::Attempt::failed(); });
    ASSERT_TRUE(clock->awaitSleeping());
    // Release while waiting: the handle lets go, yet the run still delivers cancelled to the main
    // thread.
    waiting.release();
    // With nothing held, wait(0) returns true at once.
    EXPECT_TRUE(waiting.wait(0)) << "the handle holds nothing any more";
    ASSERT_TRUE(executor->runUntil([&] { return delivered.has_value(); }));
    EXPECT_EQ(describe(*delivered), "cancelled");

    test::SealedPair pair;
    delivered.reset();
    Reconnect connected = start(std::make_shared<ManualClock>(), connectsOver(pair));
    // The run has got in and its outcome waits for the main thread.
    ASSERT_TRUE(connected.wait(10));
    // Released after the run got in: the connected outcome still arrives, and its connection stays
    // open for the receiver.
    connected.release();
    ASSERT_TRUE(executor->runUntil([&] { return delivered.has_value(); }));
    ASSERT_EQ(describe(*delivered), "connected");
    EXPECT_FALSE(pair.viewer->isClosed()) << "the receiver's to close";
}

// A connected outcome with no one to take it is closed, whether the run was cancelled after
// getting in, its handle was replaced by an empty one, or the main thread's executor was
// destroyed. In every case nothing is delivered and both ends see the close.
TEST_F(ReconnectHandleTest, ASessionNobodyTakesIsClosed)
{
    struct Case
    {
        const char* name;
        // What happens between the run's end and the main thread's turn.
        std::function<void(Reconnect&, std::shared_ptr<test::ManualExecutor>&)> meanwhile;
    };
    const Case cases[] = {
        {"cancelled", [](Reconnect& run, auto&) { run.cancel(); }},
        {"owner gone", [](Reconnect& run, auto&) { run = Reconnect(); }},
        {"main thread gone", [](Reconnect&, auto& mainThread) { mainThread.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh executor and a cleared result each round, since the last case destroys the
        // executor.
        executor = std::make_shared<test::ManualExecutor>();
        delivered.reset();
        test::SealedPair pair;
        // Bounds the host's receive, so a connection left open fails after 10 s instead of hanging
        // the test.
        pair.host->setReceiveTimeout(10);
        Reconnect reconnect = start(std::make_shared<ManualClock>(), connectsOver(pair));
        ASSERT_TRUE(reconnect.wait(10));
        c.meanwhile(reconnect, executor);
        if (executor) {
            executor->runPending();
        }
        EXPECT_FALSE(delivered);
        // No message from receive means the host end saw the viewer close.
        EXPECT_EQ(pair.host->receive(), std::nullopt) << "the host sees the end";
        EXPECT_TRUE(pair.viewer->isClosed());
    }
}

}  // namespace
}  // namespace kit
