/*
 * Drives SessionStatusLine through a manual executor whose tasks run when the test advances a
 * manual clock, and checks the transfer line and the notice that observers see. The fixture gives
 * the line callbacks that read the connected and sending fields, so a test changes the session's
 * state by assigning to them. The tests pin down the timing: a message over a running transfer is
 * held for three seconds from the latest message, reports during the hold move only its bar, and
 * each notice lasts ten seconds. They also cover outcome texts, reports that arrive after the
 * session closed, and settling the line and handing it on to a successor.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/Subscription.hpp"
#include "kit/Viewer/SessionStatusLine.hpp"

#include "tests/support/Util/ManualExecutor.hpp"

namespace kit {
namespace {

using Line = SessionStatusLine::Line;

const std::string kHost = "Studio";
const std::filesystem::path kFolder = "/downloads/batch";

// `outgoing` selects "Sending" over "Receiving" in the resulting text.
TransferStatus progress(bool outgoing, int index, int count, std::int64_t done, std::int64_t total)
{
    return {TransferStatus::Progress{outgoing, "a.bin", index, count, done, total}};
}

// A plain message line: not a link, no folder, and an optional bar fraction.
TransferDisplay message(const std::string& text, bool error = false,
                        std::optional<double> fraction = std::nullopt)
{
    return TransferDisplay{text, error, false, std::nullopt, fraction};
}

// A progress line, which names the file "a.bin".
TransferDisplay bar(const std::string& text, double fraction)
{
    // The last two values are the position and length of "a.bin" in the text; 5 is the length of
    // that name.
    return TransferDisplay{text, false, false, std::nullopt, fraction, text.find("a.bin"), 5};
}

// The line left by a lost transfer: an error showing kTransferLost, with no bar.
const TransferDisplay kLostLine{SessionStatusLine::kTransferLost, true, false, std::nullopt,
                                std::nullopt};

class SessionStatusLineTest : public ::testing::Test
{
protected:
    // Every call makes a new line on the same executor and clock. The callbacks read the flags
    // anew each time they run.
    std::shared_ptr<SessionStatusLine> make()
    {
        return SessionStatusLine::create(
            executor, clock, kHost, [this] { return connected; }, [this] { return sending; });
    }

    // Records every change of the transfer line that observers hear.
    void watch()
    {
        m_watch = status->transfer().subscribe(
            [this](const std::optional<TransferDisplay>& shown) { changes.push_back(shown); });
    }

    const std::optional<TransferDisplay>& shown() { return status->transfer().get(); }

    // The clock starts at 100 seconds. The executor runs a task once advance brings the clock up
    // to the task's time.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(100);
    std::shared_ptr<test::ManualExecutor> executor = std::make_shared<test::ManualExecutor>(clock);
    bool connected = true;
    bool sending = false;
    // Declared after the clock, the executor and both flags, because members are built in
    // declaration order and make() uses all four.
    std::shared_ptr<SessionStatusLine> status = make();
    std::vector<std::optional<TransferDisplay>> changes;

private:
    Subscription m_watch;
};

// The first message at 100 would be held until 103. The second at 101 restarts the hold, so the
// bar returns at 104 and is still absent at 103.999.
TEST_F(SessionStatusLineTest, SecondMessageRestartsTheHold)
{
    // An incoming transfer runs; no send does.
    status->showStatus(progress(false, 0, 1, 250, 1000));
    const TransferDisplay running = *shown();
    EXPECT_EQ(running, bar("Receiving a.bin \u00B7 250 of 1000 B", 0.25));

    // A message over a running transfer takes the transfer's fraction, 250 / 1000 = 0.25.
    status->showMessage("first", false, std::nullopt, false);
    EXPECT_EQ(shown(), message("first", false, 0.25));
    executor->advance(1);
    status->showMessage("second", true, std::nullopt, false);
    EXPECT_EQ(shown(), message("second", true, 0.25));
    EXPECT_EQ(status->line(), Line::message);

    // The first hold would have ended here.
    executor->advance(2);
    EXPECT_EQ(shown(), message("second", true, 0.25));
    executor->advance(0.999);
    EXPECT_EQ(shown(), message("second", true, 0.25));
    executor->advance(0.001);
    EXPECT_EQ(shown(), running);
    EXPECT_EQ(status->line(), Line::progress);
}

// The send reports 0 of 2000 before the picture message, so the hold starts with a bar at 0.0.
// Every tenth of a second a report of 100 × i bytes moves the bar to i / 20 and changes nothing
// else. Each of these moves is one change for observers.
TEST_F(SessionStatusLineTest, ReportsDuringAHoldMoveOnlyTheBar)
{
    sending = true;
    status->showStatus(progress(true, 0, 1, 0, 2000));
    status->showMessage(SessionStatusLine::kPictureSaved, false, kFolder, false);
    const TransferDisplay picture{SessionStatusLine::kPictureSaved, false, true, kFolder, 0.0};
    EXPECT_EQ(shown(), picture);
    watch();

    for (int i = 1; i <= 20; ++i) {
        SCOPED_TRACE(i);
        executor->advance(0.1);
        status->showStatus(progress(true, 0, 1, 100 * i, 2000));
        TransferDisplay expected = picture;
        expected.progress = 0.05 * i;
        ASSERT_TRUE(shown());
        EXPECT_EQ(shown()->text, expected.text);
        EXPECT_TRUE(shown()->isLink);
        EXPECT_EQ(shown()->folder, kFolder);
        EXPECT_NEAR(shown()->progress.value_or(-1), 0.05 * i, 1e-9);
    }
    EXPECT_EQ(changes.size(), 20u);

    // The message came at 100 and twenty tenths have passed, so one more second ends the hold. The
    // last report, 2000 of 2000, returns as the line, which is the twenty-first change.
    executor->advance(1);
    EXPECT_EQ(shown(), bar("Sending a.bin \u00B7 2.0 of 2.0 KB", 1.0));
    EXPECT_EQ(status->line(), Line::progress);
    EXPECT_EQ(changes.size(), 21u);
}

// With nothing sending and no progress, no hold timer is scheduled at all.
TEST_F(SessionStatusLineTest, MessageWithNothingRunningStaysUntilProgressReplacesIt)
{
    status->showMessage("note", false, std::nullopt, false);
    EXPECT_EQ(executor->pendingCount(), 0u);
    executor->advance(60);
    EXPECT_EQ(shown(), message("note"));

    status->showStatus(progress(true, 0, 1, 10, 100));
    EXPECT_EQ(shown(), bar("Sending a.bin \u00B7 10 of 100 B", 0.1));
    EXPECT_EQ(status->line(), Line::progress);
}

TEST_F(SessionStatusLineTest, MessageOverARunningSendWithNoProgressYetStays)
{
    // The send has started but not reported: nothing to give back when the
    // hold ends, so the message stays, until a report during the hold is.
    sending = true;
    status->showMessage("note", false, std::nullopt, false);
    executor->advance(5);
    EXPECT_EQ(shown(), message("note"));

    // "again" at 105 starts a fresh hold that ends at 108. The report at 106 gives it a bar at
    // 0.5, and the end of the hold brings that report back as the line.
    status->showMessage("again", false, std::nullopt, false);
    executor->advance(1);
    status->showStatus(progress(true, 0, 1, 50, 100));
    EXPECT_EQ(shown(), message("again", false, 0.5));
    executor->advance(2);
    EXPECT_EQ(shown(), bar("Sending a.bin \u00B7 50 of 100 B", 0.5));
}

// A second identical call of each kind adds nothing to the recorded changes.
TEST_F(SessionStatusLineTest, ShowingTheSameThingAgainTellsObserversNothing)
{
    watch();
    const TransferDisplay preparing{SessionStatusLine::kPreparing, false, false, std::nullopt,
                                    std::nullopt};
    status->show(preparing, Line::progress);
    status->show(preparing, Line::progress);
    EXPECT_EQ(changes.size(), 1u);

    status->showMessage("note", false, std::nullopt, false);
    status->showMessage("note", false, std::nullopt, false);
    EXPECT_EQ(changes.size(), 2u);

    std::vector<std::optional<std::string>> notices;
    auto noticeWatch = status->notice().subscribe(
        [&](const std::optional<std::string>& text) { notices.push_back(text); });
    status->showNotice("hello");
    status->showNotice("hello");
    EXPECT_EQ(notices.size(), 1u);
}

// The first notice at 100 would end at 110, but the second at 106 replaces it and ends at 116.
// Observers hear each text once and then the empty notice.
TEST_F(SessionStatusLineTest, EachNoticeStaysTenSecondsFromItsArrival)
{
    std::vector<std::optional<std::string>> notices;
    auto noticeWatch = status->notice().subscribe(
        [&](const std::optional<std::string>& text) { notices.push_back(text); });

    status->showNotice("first");
    executor->advance(6);
    status->showNotice("second");
    executor->advance(4);
    EXPECT_EQ(status->notice().get(), "second");
    executor->advance(5.999);
    EXPECT_EQ(status->notice().get(), "second");
    executor->advance(0.001);
    EXPECT_EQ(status->notice().get(), std::nullopt);
    EXPECT_EQ(notices, (std::vector<std::optional<std::string>>{"first", "second", std::nullopt}));
}

// Each case starts from a fresh line with a send at 10 of 100, so every outcome must replace a
// progress line with a result. "file" stays singular only for exactly one. Failed uses its own
// text only when its flag is set and falls back to kTransferFailed otherwise.
TEST_F(SessionStatusLineTest, OutcomesAndRefusals)
{
    struct Case
    {
        const char* what;
        TransferStatus status;
        TransferDisplay shown;
    } cases[] = {
        {"sent one", {TransferStatus::Sent{1}}, message("Sent 1 file to Studio")},
        {"sent none", {TransferStatus::Sent{0}}, message("Sent 0 files to Studio")},
        {"sent many", {TransferStatus::Sent{12}}, message("Sent 12 files to Studio")},
        {"received one",
         {TransferStatus::Received{1, kFolder}},
         {"Received 1 file \u00B7 open folder", false, true, kFolder, std::nullopt}},
        {"received two",
         {TransferStatus::Received{2, kFolder}},
         {"Received 2 files \u00B7 open folder", false, true, kFolder, std::nullopt}},
        {"failed with a text",
         {TransferStatus::Failed{true, "The disk is full."}},
         message("The disk is full.", true)},
        {"failed without one",
         {TransferStatus::Failed{false, ""}},
         message(SessionStatusLine::kTransferFailed, true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        status = make();
        status->showStatus(progress(true, 0, 1, 10, 100));
        status->showStatus(c.status);
        EXPECT_EQ(shown(), c.shown);
        EXPECT_EQ(status->line(), Line::result);
    }
    // The last case built a fresh line that only saw a failure, so no folder is known until a
    // Received report arrives.
    EXPECT_EQ(status->receivedFolder().get(), std::nullopt);
    status->showStatus({TransferStatus::Received{3, kFolder}});
    EXPECT_EQ(status->receivedFolder().get(), kFolder);

    // An empty reason falls back to kNothingSent. Either way the refusal becomes an error message
    // line.
    status->requestRefused("");
    EXPECT_EQ(shown(), message(SessionStatusLine::kNothingSent, true));
    EXPECT_EQ(status->line(), Line::message);
    status->requestRefused("The user cancelled.");
    EXPECT_EQ(shown(), message("The user cancelled.", true));
    EXPECT_EQ(status->choosingFilesText(), "Choose the files in the dialog on Studio\u2026");
}

// Once connected is false, reports, refusals and notices are all dropped. Observers hear nothing,
// and neither the notice nor the received folder gets set.
TEST_F(SessionStatusLineTest, ReportsAfterTheSessionClosedAreIgnored)
{
    status->showMessage("kept", false, std::nullopt, false);
    connected = false;
    watch();
    status->showStatus(progress(false, 0, 1, 10, 100));
    status->showStatus({TransferStatus::Received{1, kFolder}});
    status->requestRefused("no");
    status->showNotice("late");
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(status->notice().get(), std::nullopt);
    EXPECT_EQ(status->receivedFolder().get(), std::nullopt);
}

// The hold ends at 103 while the session is closed, so the message stays, with its 0.1 bar,
// instead of giving way to the progress line.
TEST_F(SessionStatusLineTest, HoldEndingAfterTheSessionClosedLeavesTheMessage)
{
    sending = true;
    status->showStatus(progress(true, 0, 1, 10, 100));
    status->showMessage("note", false, std::nullopt, false);
    connected = false;
    executor->advance(5);
    EXPECT_EQ(shown(), message("note", false, 0.1));
}

// Brings a fresh line into one of the states the settling rule knows.
enum class Before
{
    progress,
    heldMessage,
    idleMessage,
    goingMessage,
    result,
};

// Sets sending before the reports that need a running send. Only goingMessage passes true as the
// last argument of showMessage.
void arrange(SessionStatusLine& status, bool& sending, Before before)
{
    switch (before) {
        case Before::progress:
            sending = true;
            status.showStatus(progress(true, 0, 1, 10, 100));
            break;
        case Before::heldMessage:
            sending = true;
            status.showStatus(progress(true, 0, 1, 10, 100));
            status.showMessage("note", false, std::nullopt, false);
            break;
        case Before::idleMessage:
            status.showMessage("note", false, std::nullopt, false);
            break;
        case Before::goingMessage:
            status.showMessage("Choose", false, std::nullopt, true);
            break;
        case Before::result:
            status.showStatus({TransferStatus::Sent{1}});
            break;
    }
}

// How a line in state `before` looks once the session ended, `lost` or not.
struct SettleCase
{
    const char* what;
    Before before;
    bool lost;
    std::optional<TransferDisplay> shown;
    Line line;
};

// With connected already false, settling as lost turns a progress line, a held message or a going
// message into kLostLine. A clean close clears a progress line and removes the bar from a held
// message. Idle messages and results stay either way. In every case the notice goes and no timer
// remains.
TEST_F(SessionStatusLineTest, SettlingTheLineWhenTheSessionEnds)
{
    const TransferDisplay sentLine = message("Sent 1 file to Studio");
    const SettleCase cases[] = {
        {"progress, lost", Before::progress, true, kLostLine, Line::result},
        {"progress, closed", Before::progress, false, std::nullopt, Line::none},
        {"held message, lost", Before::heldMessage, true, kLostLine, Line::result},
        {"held message, closed", Before::heldMessage, false, message("note"), Line::message},
        {"idle message, lost", Before::idleMessage, true, message("note"), Line::message},
        {"idle message, closed", Before::idleMessage, false, message("note"), Line::message},
        {"going message, lost", Before::goingMessage, true, kLostLine, Line::result},
        {"going message, closed", Before::goingMessage, false, message("Choose"), Line::message},
        {"result, lost", Before::result, true, sentLine, Line::result},
        {"result, closed", Before::result, false, sentLine, Line::result},
    };
    for (const SettleCase& c : cases) {
        SCOPED_TRACE(c.what);
        status = make();
        // Reset because arrange sets sending for the progress states, and the flag outlives each
        // case.
        sending = false;
        arrange(*status, sending, c.before);
        status->showNotice("hello");

        connected = false;
        status->settle(c.lost);
        EXPECT_EQ(shown(), c.shown);
        EXPECT_EQ(status->line(), c.line);
        EXPECT_EQ(status->notice().get(), std::nullopt);
        // Neither the hold nor the notice comes back.
        EXPECT_EQ(executor->pendingCount(), 0u);
        executor->advance(20);
        EXPECT_EQ(shown(), c.shown);
        // Restored so that the next make() starts a connected line.
        connected = true;
    }
}

// Received sets the folder, and the second arrange puts the line back into the wanted state on top
// of it. The successor is made connected and idle and must show the settled line, keep the folder
// and have no notice.
TEST_F(SessionStatusLineTest, SuccessorContinuesTheSettledLine)
{
    const SettleCase cases[] = {
        {"lost progress", Before::progress, true, kLostLine, Line::result},
        {"held message", Before::heldMessage, false, message("note"), Line::message},
        {"idle message after a loss", Before::idleMessage, true, message("note"), Line::message},
        {"result", Before::result, true, message("Sent 1 file to Studio"), Line::result},
        {"nothing left", Before::progress, false, std::nullopt, Line::none},
    };
    for (const SettleCase& c : cases) {
        SCOPED_TRACE(c.what);
        status = make();
        sending = false;
        arrange(*status, sending, c.before);
        status->showStatus({TransferStatus::Received{1, kFolder}});
        arrange(*status, sending, c.before);
        connected = false;
        status->settle(c.lost);

        connected = true;
        sending = false;
        auto next = make();
        next->takeOver(*status);
        EXPECT_EQ(next->transfer().get(), c.shown);
        EXPECT_EQ(next->line(), c.line);
        EXPECT_EQ(next->receivedFolder().get(), kFolder);
        EXPECT_EQ(next->notice().get(), std::nullopt);

        // The first report of the new session replaces what it inherited.
        next->showStatus(progress(false, 0, 1, 0, 100));
        EXPECT_EQ(next->line(), Line::progress);
    }
}

// Pending hold and notice tasks must not own the line. Releasing the last pointer destroys it at
// once, and advancing afterwards lets those tasks come due after the line is gone.
TEST_F(SessionStatusLineTest, TimersDoNotKeepTheLineAlive)
{
    sending = true;
    status->showStatus(progress(true, 0, 1, 10, 100));
    status->showMessage("note", false, std::nullopt, false);
    status->showNotice("hello");
    std::weak_ptr<SessionStatusLine> weak = status;
    status.reset();
    EXPECT_TRUE(weak.expired());
    executor->advance(20);
}

}  // namespace
}  // namespace kit
