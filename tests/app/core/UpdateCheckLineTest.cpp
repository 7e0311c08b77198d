/*
 * These tests cover UpdateCheckLine from two sides. The fixture builds a line whose start function
 * only records each check's Finished callback and a fresh stop_source, while counters track opened
 * pages and change notices. Tests can therefore press, stop, destroy the line and deliver outcomes
 * by hand in any order. The worker tests instead start a real check through checkOnWorker against
 * loopback listeners, using a ManualExecutor and ManualClock. They drive the executor until the
 * outcome has been delivered on its main thread.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/Offload.hpp"
#include "kit/Util/UniqueFd.hpp"

#include "app/core/UpdateCheck/UpdateCheck.hpp"
#include "app/core/UpdateCheckLine.hpp"

#include "tests/support/Util/ManualExecutor.hpp"

namespace app {
namespace {

using Outcome = UpdateCheck::Outcome;
using Result = UpdateCheck::Result;
using State = UpdateCheckLine::State;

// States are compared whole, so each expected State spells out all three fields. Idle shows no
// sentence and offers a link; checking shows a sentence and no link.
const State kIdle{std::nullopt, "Check for updates", false};
const State kChecking{"Checking\u2026", std::nullopt, false};

const Result kUpToDate{Outcome::upToDate, "You have the latest version.", "0.1.0"};
const Result kNewer{Outcome::newer, "Version 0.2 is available.", "0.2"};
const Result kFailed{Outcome::failed, "Couldn't check: the web page answered 404.", std::nullopt};

// A line over checks the test finishes by hand.
class UpdateCheckLineTest : public ::testing::Test
{
protected:
    // The stop_source is kept so a test can see whether the line asked this check to stop.
    struct Check
    {
        UpdateCheckLine::Finished finished;
        std::stop_source stop;
    };

    std::vector<Check> checks;
    int pagesOpened = 0;
    int changes = 0;
    // Declared after the members its callbacks touch, so line is destroyed before them and never
    // calls into destroyed members.
    std::unique_ptr<UpdateCheckLine> line = std::make_unique<UpdateCheckLine>(
        [this](UpdateCheckLine::Finished finished) {
            // The returned copy shares its stop state with the stored one, so a stop the line
            // requests shows up on checks[i].stop.
            checks.push_back({std::move(finished), std::stop_source()});
            return checks.back().stop;
        },
        [this] { ++pagesOpened; }, [this] { ++changes; });

    // A missing result stands for a cancelled check, as the cancel tests pass it.
    void finish(std::size_t check, std::optional<Result> result)
    {
        ASSERT_LT(check, checks.size());
        checks[check].finished(std::move(result));
    }
};

TEST_F(UpdateCheckLineTest, AnAnswerLeadsToItsSentenceAndTheNextLink)
{
    EXPECT_EQ(line->state(), kIdle);
    struct Case
    {
        Result result;
        State shown;
    };
    const Case cases[] = {
        {kUpToDate, {kUpToDate.message, "Check again", false}},
        {kFailed, {kFailed.message, "Check again", false}},
        {kNewer, {kNewer.message, "Open the download page", true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result.message);
        const int changesBefore = changes;
        line->pressed();
        // Pressing changes the state at once and signals one change; finishing signals the second.
        EXPECT_EQ(line->state(), kChecking);  // at once
        EXPECT_EQ(changes, changesBefore + 1);
        finish(checks.size() - 1, c.result);
        EXPECT_EQ(line->state(), c.shown);
        EXPECT_EQ(changes, changesBefore + 2);
    }
    EXPECT_EQ(checks.size(), 3U);
    EXPECT_EQ(pagesOpened, 0);

    // After a newer version, the link opens the page and starts no check.
    line->pressed();
    EXPECT_EQ(pagesOpened, 1);
    EXPECT_EQ(checks.size(), 3U);
    EXPECT_EQ(line->state().link, "Open the download page");
}

TEST_F(UpdateCheckLineTest, ACancelledCheckThatIsStillCurrentReturnsToIdle)
{
    line->pressed();
    finish(0, std::nullopt);
    EXPECT_EQ(line->state(), kIdle);
}

TEST_F(UpdateCheckLineTest, StopDuringACheckCancelsItAndDropsItsLateOutcome)
{
    line->pressed();
    ASSERT_EQ(checks.size(), 1U);
    // Stopping requests a stop on the running check and shows idle at once. The late newer outcome
    // that follows is ignored.
    line->stop();
    EXPECT_TRUE(checks[0].stop.stop_requested());
    EXPECT_EQ(line->state(), kIdle);
    finish(0, kNewer);
    EXPECT_EQ(line->state(), kIdle);

    // Only the outcome of the latest press counts.
    line->pressed();
    line->stop();
    line->pressed();
    ASSERT_EQ(checks.size(), 3U);
    // Check 1 was superseded by the press that started check 2, so its failure leaves the line
    // still checking.
    finish(1, kFailed);
    EXPECT_EQ(line->state(), kChecking);
    finish(2, kUpToDate);
    EXPECT_EQ(line->state(), (State{kUpToDate.message, "Check again", false}));
}

TEST_F(UpdateCheckLineTest, StopAfterAnAnswerKeepsOnlyANewerVersion)
{
    line->pressed();
    finish(0, kUpToDate);
    line->stop();
    EXPECT_EQ(line->state(), kIdle);

    line->pressed();
    finish(1, kNewer);
    const State newer = line->state();
    const int changesBefore = changes;
    // A newer version survives a stop unchanged and signals no change, while an up-to-date answer
    // is cleared back to idle.
    line->stop();
    EXPECT_EQ(line->state(), newer);
    EXPECT_EQ(changes, changesBefore);
    line->stop();  // twice is harmless
    EXPECT_EQ(line->state(), newer);
}

TEST_F(UpdateCheckLineTest, AnOutcomeAfterTheLineIsGoneIsDropped)
{
    line->pressed();
    const int changesBefore = changes;
    // The callbacks the line handed out stay callable after it is destroyed. Calling them must
    // reach nothing.
    line.reset();
    // Neither answer reaches the destroyed line: no change is told and the
    // product page stays closed.
    finish(0, kNewer);
    finish(0, std::nullopt);
    EXPECT_EQ(changes, changesBefore);
    EXPECT_EQ(pagesOpened, 0);
}

// A TCP port on loopback that accepts connections into its backlog and never
// answers: a web server that hangs.
class SilentListener
{
public:
    // The port is left at 0, so bind picks a free loopback port and getsockname reads it back.
    // Connections complete into the backlog but are never accepted, so a TLS handshake waits for
    // ever.
    SilentListener() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd.get() < 0 ||
            ::bind(m_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_fd.get(), 4) != 0 ||
            ::getsockname(m_fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "no loopback listener";
        }
        m_port = ntohs(address.sin_port);
    }

    std::string page() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/"; }

private:
    kit::UniqueFd m_fd;
    int m_port = 0;
};

struct WorkerRun
{
    std::shared_ptr<kit::ManualClock> clock = std::make_shared<kit::ManualClock>();
    // Shared with the worker, which may still be leaving post() when the
    // outcome is in.
    std::shared_ptr<kit::test::ManualExecutor> executor =
        std::make_shared<kit::test::ManualExecutor>(clock);
    // The outer optional says whether the callback ran; the inner one is empty when the check
    // reported a cancellation.
    std::optional<std::optional<Result>> outcome;

    std::stop_source start(const std::string& page)
    {
        // The offload runs the check on a named thread and posts the outcome through the executor.
        // The test's callback runs when the executor is driven.
        const UpdateCheckLine::StartCheck start = UpdateCheckLine::checkOnWorker(
            std::make_shared<kit::Offload>(executor, kit::Offload::namedThreads("update test")),
            "0.1.0", page, {}, clock);
        return start([this](std::optional<Result> result) {
            EXPECT_TRUE(executor->isMainThread());
            outcome = std::move(result);
        });
    }

    bool finished()
    {
        // runUntil runs posted work on this thread until the outcome has been stored.
        return executor->runUntil([this] { return outcome.has_value(); });
    }
};

TEST(UpdateCheckLineWorker, ReportsOnTheMainThread)
{
    // Nothing listens on this port any more: refused at once.
    const std::string refused = [] {
        SilentListener closed;
        return closed.page();
    }();
    WorkerRun run;
    run.start(refused);
    ASSERT_TRUE(run.finished());
    ASSERT_TRUE(*run.outcome);
    EXPECT_EQ(run.outcome->value().outcome, Outcome::failed);
    EXPECT_EQ(run.outcome->value().message, "Couldn't check: the web page couldn't be reached.");
}

TEST(UpdateCheckLineWorker, GivesUpAfterTenSeconds)
{
    SilentListener listener;
    WorkerRun run;
    run.start(listener.page());
    // Waiting for one waiter on the clock ensures the check's time-out has started before the
    // clock jumps past it.
    ASSERT_TRUE(run.clock->awaitWaiters(1));
    run.clock->advance(UpdateCheckLine::kTimeout);
    ASSERT_TRUE(run.finished());
    ASSERT_TRUE(*run.outcome);
    EXPECT_EQ(run.outcome->value().message, "Couldn't check: no answer within 10 seconds.");
}

TEST(UpdateCheckLineWorker, AStoppedCheckReportsNothing)
{
    SilentListener listener;
    WorkerRun run;
    std::stop_source stop = run.start(listener.page());
    ASSERT_TRUE(run.clock->awaitWaiters(1));
    stop.request_stop();
    ASSERT_TRUE(run.finished());
    // The callback still runs after a stop, but with an empty result, so the outer optional is set
    // and the inner one is not.
    EXPECT_FALSE(*run.outcome);
}

}  // namespace
}  // namespace app
