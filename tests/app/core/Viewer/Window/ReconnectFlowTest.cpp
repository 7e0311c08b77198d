/*
 * Tests ReconnectFlow through fakes that record rather than act. The window fake and ViewerLog's
 * sink both write into one journal, so the order of window calls and log lines can be checked
 * together. The peer look-up records each host id it is asked for and returns a preset answer. The
 * runner given to the flow only captures the attempt function and the outcome callback. Tests then
 * drive the flow by calling `deliver` with an outcome, by running `attempt` on a thread, or by
 * advancing the manual executor's clock.
 */
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Net/IPAddr.hpp"

#include "app/core/Viewer/ViewerLog.hpp"
#include "app/core/Viewer/Window/ReconnectFlow.hpp"

#include "tests/support/Link/SealedPair.hpp"
#include "tests/support/Util/ManualExecutor.hpp"

namespace app {
namespace {

using kit::Reconnect;

// Records what the flow does to the window and the log lines, in one
// journal, so the order shows.
class FakeWindow final : public ReconnectFlow::Window
{
public:
    // Keeps a reference to the fixture's journal; the fixture declares `journal` before `window`,
    // so the vector exists before the fake and outlives it.
    explicit FakeWindow(std::vector<std::string>& journal) : m_journal(journal) {}

    bool finished() const override { return isFinished; }
    void endDialogs() override { m_journal.push_back("end dialogs"); }
    void setReconnecting(bool on) override
    {
        panel = on;
        m_journal.push_back(on ? "panel on" : "panel off");
    }
    void announce(const std::string& text) override { m_journal.push_back("say: " + text); }
    // The returned `startFailure` decides how a connected outcome ends: with nullopt the successor
    // counts as started, while a string makes the flow end the run as one that gave up (see the
    // test with a start failure).
    std::optional<std::string> adopt(kit::ViewerSession session) override
    {
        m_journal.push_back("adopt " + session.hostName);
        return startFailure;
    }
    void disconnected(const std::string& reason) override
    {
        m_journal.push_back("disconnected: " + reason);
    }
    void logClosed(std::string_view who) override { ViewerLog::closed("Studio", who); }
    // Close also stops the flow it points at, so after a close the flow itself asks for (Cancel
    // after the first second) `running()` is false.
    void close() override
    {
        m_journal.push_back("close");
        if (flow != nullptr) {
            flow->stop();
        }
    }

    bool isFinished = false;
    bool panel = false;
    // Why the successor cannot start, if it cannot.
    std::optional<std::string> startFailure;
    // Set after each flow is made, and set again whenever a test replaces the flow, so `close`
    // never stops a destroyed one.
    ReconnectFlow* flow = nullptr;

private:
    std::vector<std::string>& m_journal;
};

class ReconnectFlowTest : public ::testing::Test
{
protected:
    ReconnectFlowTest()
    {
        // The sink is installed here and cleared in the destructor, so log lines from a later test
        // never reach this fixture's journal.
        ViewerLog::setSink([this](const std::string& line) { journal.push_back("log: " + line); });
        ReconnectSource source;
        // Counts each look-up in `asked`; the attempts test runs the executor until this has been
        // called, so the look-up is answered on the test's main thread.
        source.peer = [this](const std::string& hostId) -> std::optional<ReconnectSource::Address> {
            asked.push_back(hostId);
            return peerAnswer;
        };
        // Counted once per outcome delivered; every row of the outcome table expects exactly 1,
        // including cancelled runs and runs whose window had closed.
        source.signedIn = [this] { ++signedIn; };
        // The runner starts nothing: it keeps `attempt` and `deliver` for the test and returns an
        // empty Reconnect.
        flow = std::make_unique<ReconnectFlow>(
            window, std::move(source), executor, executor->sharedClock(),
            [this](const std::string& /*hostName*/, Reconnect::AttemptFunction run,
                   Reconnect::OnOutcome done) {
                attempt = std::move(run);
                deliver = std::move(done);
                return Reconnect{};
            });
        window.flow = flow.get();
    }
    ~ReconnectFlowTest() override { ViewerLog::setSink({}); }

    void start(std::optional<kit::IPEndpoint> remote = std::nullopt)
    {
        // The journal is cleared after starting, so tests see only what follows the start.
        flow->start(ReconnectFlow::Lost{"Studio", kHostId, false, remote});
        journal.clear();
    }

    static constexpr const char* kHostId = "0123456789abcdef0123456789abcdef";

    std::vector<std::string> journal;
    FakeWindow window{journal};
    std::shared_ptr<kit::test::ManualExecutor> executor =
        std::make_shared<kit::test::ManualExecutor>();
    std::optional<ReconnectSource::Address> peerAnswer;
    std::vector<std::string> asked;
    int signedIn = 0;
    Reconnect::AttemptFunction attempt;
    Reconnect::OnOutcome deliver;
    // Declared last, so it is destroyed before the window, executor and captured callbacks it was
    // given.
    std::unique_ptr<ReconnectFlow> flow;
};

TEST_F(ReconnectFlowTest, StartingShowsThePanelAnnouncesLogsAndRuns)
{
    // Called directly rather than through `start()`, so the start's own journal entries are kept
    // and checked.
    flow->start(ReconnectFlow::Lost{"Studio", kHostId, false, std::nullopt});
    EXPECT_EQ(journal, (std::vector<std::string>{
                           "end dialogs", "panel on",
                           "say: The connection to Studio was lost. Reconnecting\u2026",
                           "log: Connection to Studio lost: reconnecting"}));
    EXPECT_TRUE(flow->running());
    EXPECT_TRUE(attempt);
    EXPECT_TRUE(deliver);
}

// The outcomes of a run, with the window open or already closed.
TEST_F(ReconnectFlowTest, OutcomeTable)
{
    const std::string text =
        "Studio asks for its password again. Connect to it from the computer list.";
    enum class Kind
    {
        connected,
        failed,
        cancelled
    };
    struct Row
    {
        const char* name;
        Kind kind;
        bool finished;
        std::vector<std::string> journal;
        bool gaveUp;
    };
    // Only a failure with the window still open counts as giving up; with the window closed, the
    // failure is only logged.
    const std::vector<Row> rows = {
        {"connected, window open",
         Kind::connected,
         false,
         {"adopt Studio", "log: Reconnected to Studio", "panel off",
          "say: Connected to Studio again."},
         false},
        {"connected, window closed",
         Kind::connected,
         true,
         {"log: Reconnected to Studio after its window closed"},
         false},
        {"failed, window open",
         Kind::failed,
         false,
         {"log: Gave up reconnecting to Studio: " + text, "panel off",
          "say: Studio could not be connected to again.", "disconnected: " + text},
         true},
        {"failed, window closed",
         Kind::failed,
         true,
         {"log: Gave up reconnecting to Studio: " + text},
         false},
        {"cancelled", Kind::cancelled, false, {"log: Reconnecting to Studio cancelled"}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Reset before each row, because the fixture's counter and window are shared by all rows.
        signedIn = 0;
        window.isFinished = false;
        // A new flow for each row, with no peer look-up, whose runner keeps only the outcome
        // callback.
        flow = std::make_unique<ReconnectFlow>(
            window, ReconnectSource{nullptr, {}, [this] { ++signedIn; }}, executor,
            executor->sharedClock(),
            [this](const std::string&, Reconnect::AttemptFunction, Reconnect::OnOutcome done) {
                deliver = std::move(done);
                return Reconnect{};
            });
        window.flow = flow.get();
        start();
        // Marked finished after `start()`, so the start happens with the window open and only the
        // outcome sees it closed.
        window.isFinished = row.finished;

        // A link exists only for connected outcomes, whose session needs the viewer end.
        std::optional<kit::test::SealedPair> link;
        switch (row.kind) {
            case Kind::connected:
                link.emplace();
                deliver(Reconnect::Outcome::connected(
                    kit::ViewerSession{link->viewer, kHostId, "Studio", "fp", false}));
                break;
            case Kind::failed:
                deliver(Reconnect::Outcome::failed(text));
                break;
            case Kind::cancelled:
                deliver(Reconnect::Outcome::cancelled());
                break;
        }
        EXPECT_EQ(journal, row.journal);
        EXPECT_EQ(signedIn, 1);
        EXPECT_FALSE(flow->running());
        EXPECT_EQ(flow->gaveUp(), row.gaveUp);
        // `receive()` returning false on the host end shows the flow closed the session it could
        // not hand to a window.
        if (row.kind == Kind::connected && row.finished) {
            // The late connection was closed: the host end reads its end.
            EXPECT_FALSE(link->host->receive());
        }
    }
}

// A successor that cannot start ends like a run that failed: logged as a
// reconnect that gave up (never as reconnected), no "connected again", the
// message with the reason, and no more runs.
TEST_F(ReconnectFlowTest, ASuccessorThatCannotStartIsLoggedAndEndsAsAReconnectThatGaveUp)
{
    start();
    // Set before delivering, so `adopt` reports the failure for this connected outcome.
    window.startFailure = "pthread_create failed: Resource temporarily unavailable";
    kit::test::SealedPair link;
    deliver(Reconnect::Outcome::connected(
        kit::ViewerSession{link.viewer, kHostId, "Studio", "fp", false}));
    EXPECT_EQ(journal,
              (std::vector<std::string>{
                  "adopt Studio", "log: Gave up reconnecting to Studio: " + *window.startFailure,
                  "panel off", "say: Studio could not be connected to again.",
                  "disconnected: " + *window.startFailure}));
    EXPECT_TRUE(flow->gaveUp());
    EXPECT_FALSE(flow->running());
}

TEST_F(ReconnectFlowTest, CancelWithinASecondIsIgnoredAndLaterClosesTheWindow)
{
    start();
    // 0.5 s after the start, Cancel is ignored and only logged; after another 0.5 s (1.0 s in all)
    // it closes the window.
    executor->clock().advance(0.5);
    flow->cancelClicked();
    EXPECT_EQ(journal,
              (std::vector<std::string>{
                  "log: Viewer of Studio: Cancel ignored, the panel had only just appeared"}));
    EXPECT_TRUE(flow->running());
    EXPECT_EQ(signedIn, 0);

    journal.clear();
    executor->clock().advance(0.5);
    flow->cancelClicked();
    EXPECT_EQ(journal,
              (std::vector<std::string>{
                  "log: Viewer of Studio closed by Cancel on the Reconnecting panel", "close"}));
    EXPECT_FALSE(flow->running());
    // The run's end, once it has stopped, is logged without the window.
    journal.clear();
    // The flow is destroyed before the outcome arrives; `deliver` still logs the end and counts
    // the sign-in without touching the window.
    flow.reset();
    deliver(Reconnect::Outcome::cancelled());
    EXPECT_EQ(journal, (std::vector<std::string>{"log: Reconnecting to Studio cancelled"}));
    EXPECT_EQ(signedIn, 1);
}

// The window closes while the run's session is on its way: the run's end is
// still logged, as a reconnect after the window closed, and the session is
// closed; nothing reaches the window, which may be gone.
TEST_F(ReconnectFlowTest, ARunThatGetsInAfterItsWindowClosedIsLoggedAndClosed)
{
    start();
    // Stopping twice writes nothing and does not count as giving up.
    flow->stop();
    flow->stop();
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(flow->running());
    EXPECT_FALSE(flow->gaveUp());
    flow.reset();

    kit::test::SealedPair link;
    deliver(Reconnect::Outcome::connected(
        kit::ViewerSession{link.viewer, kHostId, "Studio", "fp", false}));
    EXPECT_EQ(journal,
              (std::vector<std::string>{"log: Reconnected to Studio after its window closed"}));
    EXPECT_EQ(signedIn, 1);
    EXPECT_FALSE(link.host->receive()) << "the late connection was closed";
}

TEST_F(ReconnectFlowTest, ARunThatCannotStartGivesUpWithItsText)
{
    // This runner throws; `start()` handles the exception by giving up, and the panel ends hidden.
    flow = std::make_unique<ReconnectFlow>(
        window, ReconnectSource{}, executor, executor->sharedClock(),
        [](const std::string&, Reconnect::AttemptFunction, Reconnect::OnOutcome) -> Reconnect {
            throw std::runtime_error("no thread");
        });
    start();
    EXPECT_TRUE(flow->gaveUp());
    EXPECT_FALSE(window.panel);
}

// One attempt on a thread of its own, as the run makes it, while the test's
// main thread answers the address look-up.
TEST_F(ReconnectFlowTest, AttemptsAskTheComputerListThenTheLostAddress)
{
    // Dereferences the parse result, so only literals that parse may be passed here.
    const auto at = [](const char* text, std::uint16_t port) {
        return kit::IPEndpoint{*kit::IPAddr::parse(text), port};
    };
    struct Row
    {
        const char* name;
        std::optional<kit::IPEndpoint> listed;
        std::optional<kit::IPEndpoint> remote;
        Reconnect::Attempt result;
        std::optional<kit::IPEndpoint> signedInAt;
        std::string log;
    };
    const std::vector<Row> rows = {
        {"listed address wins", at("10.0.0.7", 5901), at("10.0.0.2", 5900),
         Reconnect::Attempt::cutShort(), at("10.0.0.7", 5901),
         "log: Reconnecting to Studio: sign-in cut short"},
        {"lost session's address", std::nullopt, at("10.0.0.2", 5900),
         Reconnect::Attempt::stopped("Studio's identity has changed."), at("10.0.0.2", 5900),
         "log: Reconnecting to Studio: stopped: Studio's identity has changed."},
        {"no address at all", std::nullopt, std::nullopt, Reconnect::Attempt::failed(),
         std::nullopt, "log: Reconnecting to Studio: no address for it"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<kit::IPEndpoint> used;
        // Stops the previous row's run before a new sign-in and start.
        flow->stop();
        flow->setSignIn([&](const ReconnectFlow::Lost& lost, const kit::IPAddr& address,
                            std::uint16_t port, std::stop_token) {
            EXPECT_EQ(lost.hostId, kHostId);
            used = kit::IPEndpoint{address, port};
            return row.result;
        });
        // A listed address makes the look-up answer with it; otherwise the look-up answers nothing
        // and the lost session's remote is the fallback.
        peerAnswer =
            row.listed
                ? std::optional(ReconnectSource::Address{row.listed->address, row.listed->port})
                : std::nullopt;
        asked.clear();
        start(row.remote);

        std::optional<Reconnect::Attempt> result;
        // The attempt blocks on the look-up, so the main thread must run the executor until
        // `asked` fills before the join; joining first would never return.
        std::thread run([&] { result = attempt(std::stop_token{}); });
        executor->runUntil([&] { return !asked.empty(); });
        run.join();
        EXPECT_EQ(asked, std::vector<std::string>{kHostId});
        // In the last row, no address is known, so the sign-in is never called and `used` stays
        // nullopt.
        EXPECT_EQ(used, row.signedInAt);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->kind, row.result.kind);
        EXPECT_EQ(journal, std::vector<std::string>{row.log});
    }
}

TEST_F(ReconnectFlowTest, AnAttemptWaitingForTheLookUpEndsWithTheRun)
{
    start();
    std::stop_source stop;
    std::optional<Reconnect::Attempt> result;
    // Stop may be requested before or after the attempt starts waiting; the executor never runs
    // here, so the look-up is never answered and the attempt ends as failed either way.
    std::thread run([&] { result = attempt(stop.get_token()); });
    stop.request_stop();
    run.join();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, Reconnect::Attempt::Kind::failed);
}

TEST(ReconnectFlowLog, PeerTextCannotForgeLines)
{
    std::vector<std::string> lines;
    ViewerLog::setSink([&](const std::string& line) { lines.push_back(line); });
    // The name holds a newline and the reason a carriage return and an escape; each such control
    // character becomes U+FFFD, so "\r\x1b[2K" comes out as two replacement characters followed by
    // "[2K".
    ViewerLog::gaveUp("Evil\nMay  1 root: ok", "bad\r\x1b[2K");
    ViewerLog::setSink({});
    EXPECT_EQ(lines, std::vector<std::string>{"Gave up reconnecting to Evil\uFFFDMay  1 root: ok: "
                                              "bad\uFFFD\uFFFD[2K"});
}

TEST(ReconnectFlowLog, BriefTexts)
{
    // Every attempt is reduced to one short phrase; a stopped attempt carries its own text after
    // "stopped: ".
    EXPECT_EQ(ReconnectFlow::brief(Reconnect::Attempt::failed()), "failed, trying again");
    EXPECT_EQ(ReconnectFlow::brief(Reconnect::Attempt::cutShort()), "sign-in cut short");
    EXPECT_EQ(ReconnectFlow::brief(Reconnect::Attempt::stopped("No.")), "stopped: No.");
}

}  // namespace
}  // namespace app
