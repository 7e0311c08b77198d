/*
 * Exercises a file transfer engine through its public calls: status throttling, replies to
 * outgoing offers, refusal of incoming files, close, offer ids, the request window, error texts
 * and folder removability. The Engine fixture wires a FileTransfer to a link that records every
 * sent message under a mutex, to a shared manual clock and to a status callback that records every
 * status. Tests drive it with handle or reportIncoming, then drain both records with takeSent and
 * takeStatuses. Most tests are tables, with SCOPED_TRACE naming the failing case. The last test
 * swaps the recording link for a real connection pair.
 */
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Messages/FileAccept.hpp"
#include "kit/Messages/FileCancel.hpp"
#include "kit/Messages/FileDone.hpp"
#include "kit/Messages/FileStart.hpp"
#include "kit/Transfer/FileRequestWindow.hpp"
#include "kit/Transfer/FileTransfer.hpp"
#include "kit/Transfer/MadeFolder.hpp"
#include "kit/Transfer/TransferFailure.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "tests/support/Link/ConnectionThreadsSettle.hpp"
#include "tests/support/Link/SealedPair.hpp"
#include "tests/support/Util/TempDir.hpp"

namespace kit {
namespace {

using Status = TransferStatus;

// Every field except index and done is fixed, so two progress statuses compare equal only when
// both of those match, which lets the gate cases tell steps apart.
Status progress(int index, std::int64_t done = 0)
{
    return Status{Status::Progress{false, "f", index, 3, done, 100}};
}
Status failed(const std::string& text) { return Status{Status::Failed{false, text}}; }
Status received() { return Status{Status::Received{3, "/dl"}}; }

// An engine over a recording link, a manual clock and a request window.
struct Engine
{
    // The link lambdas and the status callback capture this, so an Engine must stay where it was
    // built. An empty refusal is passed through to the options unchanged.
    explicit Engine(FileTransfer::Refusal refusal = {})
    {
        FileTransfer::Link link;
        link.send = [this](RawMessage message) {
            std::lock_guard lock(mutex);
            sent.push_back(std::move(message));
        };
        link.isClosed = [this] { return linkClosed.load(); };
        FileTransfer::Options options;
        options.refusal = std::move(refusal);
        // The engine shares the fixture's manual clock, so time moves only when a test advances
        // it.
        options.clock = clock;
        transfer = FileTransfer::create(std::move(link), folder.path(), std::move(options));
        transfer->setOnStatus([this](const Status& status) {
            std::lock_guard lock(mutex);
            statuses.push_back(status);
        });
    }

    // Swapping the vector out under the lock returns only what arrived since the previous take and
    // leaves the record empty for the next check.
    std::vector<RawMessage> takeSent()
    {
        std::lock_guard lock(mutex);
        return std::exchange(sent, {});
    }
    std::vector<Status> takeStatuses()
    {
        std::lock_guard lock(mutex);
        return std::exchange(statuses, {});
    }

    test::TempDir folder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(1000);
    // Atomic because the engine reads it through the link's isClosed lambda while tests set it
    // directly.
    std::atomic<bool> linkClosed{false};
    std::mutex mutex;
    std::vector<RawMessage> sent;
    std::vector<Status> statuses;
    // Declared last, so it is destroyed before the mutex and vectors that its callbacks touch.
    std::shared_ptr<FileTransfer> transfer;
};

RawMessage message(MessageType type, Bytes payload)
{
    return RawMessage{codeOf(type), std::move(payload)};
}

// Omitting the reason writes only the id, which differs on the wire from writing an empty reason;
// RepliesToOffers uses both forms.
Bytes cancelPayload(std::uint32_t id, const std::optional<std::string>& reason)
{
    WireWriter writer;
    writer.u32(id);
    if (reason) {
        writer.str(*reason);
    }
    return std::move(writer).bytes();
}

// Each step reports a status at a time offset and a batch, and only steps marked passes should
// reach the callback. The cases pin these rules: a progress status within 0.25 s of the last
// passed status is dropped unless always is set; a non-progress status always passes and restarts
// the throttle; after a failure, the same batch is silenced except for further failures, until
// another batch fails.
TEST(FileTransfer, StatusGate)
{
    struct Step
    {
        double at;  // seconds after the start
        Status status;
        std::uint32_t batch;
        bool always;
        bool passes;
    };
    const struct
    {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"progress 0.1 s apart: the second is dropped",
         {{0, progress(0), 1, false, true}, {0.1, progress(0, 5), 1, false, false}}},
        {"always passes the throttle",
         {{0, progress(0), 1, false, true}, {0.1, progress(0, 100), 1, true, true}}},
        {"0.25 s later passes",
         {{0, progress(0), 1, false, true},
          {0.24, progress(0, 1), 1, false, false},
          {0.25, progress(0, 2), 1, false, true}}},
        {"a non-progress status passes and restarts the throttle",
         {{0, progress(0), 1, false, true},
          {0.05, progress(1), 2, false, false},
          {0.1, received(), 1, false, true},
          {0.15, progress(0), 2, false, true}}},
        {"a failed batch is silenced, the next batch is not",
         {{0, progress(0), 7, false, true},
          {1, failed("Disk full."), 7, false, true},
          {2, progress(1), 7, false, false},
          {3, received(), 7, false, false},
          {4, progress(0), 8, false, true},
          {5, received(), 8, false, true}}},
        {"further failures of a failed batch are reported",
         {{0, failed("one"), 7, false, true}, {0.01, failed("two"), 7, false, true}}},
        {"a failure of another batch frees the first",
         {{0, failed("one"), 7, false, true},
          {1, failed("two"), 8, false, true},
          {2, progress(0), 7, false, true}}},
    };
    // Trace of the restart case: progress at 0 passes, progress at 0.05 is dropped even for
    // another batch, received at 0.1 passes, and progress at 0.15 passes although only 0.05 s has
    // gone by.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        const double start = engine.clock->now();
        std::vector<Status> expected;
        for (const auto& step : c.steps) {
            // step.at is an offset from the start, so steps at 0.24 and 0.25 advance the clock by
            // 0.24 and then by 0.01.
            engine.clock->advance(start + step.at - engine.clock->now());
            engine.transfer->reportIncoming(step.status, step.batch, step.always);
            if (step.passes) {
                expected.push_back(step.status);
            }
        }
        EXPECT_EQ(engine.takeStatuses(), expected);
        // Reporting a status never sends anything on the link.
        EXPECT_TRUE(engine.takeSent().empty());
    }
}

TEST(FileTransfer, StatusHandlerMayCallBackIntoTheEngine)
{
    Engine engine;
    auto offer = std::make_shared<OutgoingFile>();
    const std::uint32_t id = engine.transfer->registerOutgoing(offer);
    std::vector<std::string> seen;
    engine.transfer->setOnStatus([&](const Status& status) {
        // Each of these takes the engine's mutex: the gate must not hold it.
        seen.push_back(engine.transfer->outgoingFile(id) ? "found" : "missing");
        // Replacing the handler from inside the handler must not deadlock or lose the handler.
        engine.transfer->setOnStatus(engine.transfer->onStatus());
        // Accepting from inside the first callback answers the offer before the failure arrives,
        // so the later close leaves that answer alone.
        engine.transfer->handle(message(MessageType::fileAccept, payloadOf(FileAccept{id})));
        if (status.isFailed()) {
            engine.transfer->close();
        }
    });
    // The reporter runs on its own thread so a deadlock shows up as a timeout of up to 10 s on the
    // system clock, not as a hung test.
    WaitGroup done;
    done.enter();
    std::thread reporter([&] {
        engine.transfer->reportIncoming(progress(0), 1, false);
        engine.transfer->reportIncoming(failed("x"), 1, false);
        done.leave();
    });
    const bool finished = done.wait(10, *SystemClock::shared());
    if (!finished) {
        reporter.detach();  // deadlocked: fail rather than hang
        FAIL() << "the status gate held a lock during the callback";
    }
    reporter.join();
    // Both statuses reach the handler, and the offer is still found during the failure's callback
    // because close runs only after the lookup.
    EXPECT_EQ(seen, (std::vector<std::string>{"found", "found"}));
    EXPECT_EQ(offer->accepted().answer(),
              std::optional<std::optional<std::string>>(std::in_place, std::nullopt));
    EXPECT_TRUE(engine.transfer->isClosed());
}

// Payloads of 0 to 3 bytes are too short for a 32-bit id in every file message type. A
// fileRequest, a frame and the unknown code 200 are also ignored. None of them may send, report a
// status or answer the offer.
TEST(FileTransfer, ShortAndForeignMessagesChangeNothing)
{
    Engine engine;
    auto offer = std::make_shared<OutgoingFile>();
    engine.transfer->registerOutgoing(offer);
    for (const auto type :
         {MessageType::fileAccept, MessageType::fileData, MessageType::fileEnd,
          MessageType::fileDone, MessageType::fileCancel, MessageType::fileStart}) {
        for (std::size_t size = 0; size < 4; ++size) {
            SCOPED_TRACE(testing::Message() << int(codeOf(type)) << " with " << size << " bytes");
            engine.transfer->handle(message(type, Bytes(size, 0)));
        }
    }
    engine.transfer->handle(message(MessageType::fileRequest, {}));
    engine.transfer->handle(message(MessageType::frame, Bytes(8, 0)));
    engine.transfer->handle(RawMessage{200, Bytes(8, 0)});
    EXPECT_TRUE(engine.takeSent().empty());
    EXPECT_TRUE(engine.takeStatuses().empty());
    EXPECT_FALSE(offer->accepted().isAnswered());
    EXPECT_FALSE(offer->finished().isAnswered());
}

TEST(FileTransfer, RepliesToOffers)
{
    const std::string longReason(400, 'r');
    const struct
    {
        const char* name;
        MessageType type;
        std::optional<std::string> reason;  // for fileCancel: the wire reason
        std::optional<std::optional<std::string>> accepted;
        std::optional<std::optional<std::string>> finished;
        std::optional<std::string> why;
    } cases[] = {
        {"accept", MessageType::fileAccept, {}, std::optional<std::string>(), {}, {}},
        {"done", MessageType::fileDone, {}, {}, std::optional<std::string>(), {}},
        {"cancel with a reason", MessageType::fileCancel, "No room.",
         std::optional<std::string>("No room."), std::optional<std::string>("No room."),
         "No room."},
        {"cancel with a long reason", MessageType::fileCancel, longReason,
         std::optional<std::string>(std::string(300, 'r')),
         std::optional<std::string>(std::string(300, 'r')), std::string(300, 'r')},
        {"cancel with an empty reason", MessageType::fileCancel, "",
         std::optional<std::string>("Unknown"), std::optional<std::string>("Unknown"), "Unknown"},
        {"cancel without a reason", MessageType::fileCancel, std::nullopt,
         std::optional<std::string>("The transfer was cancelled."),
         std::optional<std::string>("The transfer was cancelled."), "The transfer was cancelled."},
    };
    // Accept answers only accepted, done answers only finished, and cancel answers both and sets
    // why. A 400-character reason is cut to 300, an empty reason becomes Unknown, and a missing
    // reason becomes the default cancellation text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Engine engine;
        auto offer = std::make_shared<OutgoingFile>();
        const std::uint32_t id = engine.transfer->registerOutgoing(offer);
        // fileAccept and fileDone are both sent with a FileAccept payload, which holds just the
        // id.
        Bytes payload = c.type == MessageType::fileCancel ? cancelPayload(id, c.reason)
                                                          : payloadOf(FileAccept{id});
        // Another id changes nothing.
        engine.transfer->handle(message(c.type, payloadOf(FileAccept{id + 1})));
        engine.transfer->handle(message(c.type, payload));
        EXPECT_EQ(offer->accepted().answer(), c.accepted);
        EXPECT_EQ(offer->finished().answer(), c.finished);
        EXPECT_EQ(offer->why(), c.why);
        EXPECT_TRUE(engine.takeSent().empty());
        EXPECT_TRUE(engine.takeStatuses().empty());
    }
}

// The expected cancels carry id 5, the FileStart's first field, even for the undecodable payload.
// Refusal is checked before size: a negative size that was not asked for gets only the not-asked
// reply and no status. Once admitted, a bad size reports a failed status and sends a cancel unless
// the link is closed. A closed engine replies with the closed text and reports nothing.
TEST(FileTransfer, AdmissionRefusals)
{
    FileStart good{5, 9, 10, 0, 1, "a.txt"};
    FileStart negative = good;
    negative.size = -1;
    Bytes undecodable = payloadOf(good);
    // Cutting the encoded start to 12 bytes makes decoding fail with a truncated-message error.
    undecodable.resize(12);

    const struct
    {
        const char* name;
        Bytes payload;
        bool asked;       // the viewer sent a request
        bool closed;      // the engine was closed first
        bool linkClosed;  // the connection is closed
        std::optional<FileCancel> reply;
        std::vector<Status> statuses;
    } cases[] = {
        {"undecodable start",
         undecodable,
         true,
         false,
         false,
         FileCancel{5,
                    "The other computer could not save the file: Invalid data: truncated message"},
         {}},
        {"not asked for",
         payloadOf(good),
         false,
         false,
         false,
         FileCancel{5, "This viewer did not ask for files."},
         {}},
        {"negative size, not asked for",
         payloadOf(negative),
         false,
         false,
         false,
         FileCancel{5, "This viewer did not ask for files."},
         {}},
        {"negative size",
         payloadOf(negative),
         true,
         false,
         false,
         FileCancel{5, "Invalid file size."},
         {failed("Invalid file size.")}},
        {"negative size, link closed",
         payloadOf(negative),
         true,
         false,
         true,
         std::nullopt,
         {failed("Invalid file size.")}},
        {"engine closed",
         payloadOf(good),
         true,
         true,
         false,
         FileCancel{5, "The connection was closed."},
         {}},
        {"engine and link closed", payloadOf(good), true, true, true, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = std::make_shared<FileRequestWindow>();
        if (c.asked) {
            window->open();
        }
        // The engine asks the window whether each incoming batch is admitted; an empty optional
        // admits it.
        Engine engine([window](std::uint32_t batch) { return window->refusal(batch); });
        if (c.closed) {
            engine.transfer->close();
        }
        // Set before handle so the link's isClosed lambda already reports the closed state when
        // the engine decides whether to reply.
        engine.linkClosed = c.linkClosed;
        engine.transfer->handle(message(MessageType::fileStart, c.payload));
        const auto sent = engine.takeSent();
        if (c.reply) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0], RawMessage::of(*c.reply));
        } else {
            EXPECT_TRUE(sent.empty());
        }
        EXPECT_EQ(engine.takeStatuses(), c.statuses);
    }
}

TEST(FileTransfer, CloseAnswersEveryOfferOnceAndSendsNothing)
{
    Engine engine;
    std::vector<std::shared_ptr<OutgoingFile>> offers(3);
    for (auto& offer : offers) {
        offer = std::make_shared<OutgoingFile>();
        engine.transfer->registerOutgoing(offer);
    }
    // This answer is given before the close, and the close must not overwrite it.
    offers[1]->finished().set(std::nullopt);  // confirmed before the close

    std::optional<Answer::Wait> waited;
    std::thread waiter([&] { waited = offers[0]->accepted().wait(15, *engine.clock); });
    // Waiting until the waiter is blocked on the manual clock proves that close wakes a pending
    // wait, not only that it answers later reads.
    ASSERT_TRUE(engine.clock->awaitWaiters(1));
    engine.transfer->close();
    waiter.join();
    // The woken wait sees the closed text as its answer.
    EXPECT_EQ(waited, Answer::Wait::answered("The connection was closed."));

    const std::optional<std::optional<std::string>> closed("The connection was closed.");
    EXPECT_EQ(offers[0]->finished().answer(), closed);
    EXPECT_EQ(offers[1]->accepted().answer(), closed);
    EXPECT_EQ(offers[1]->finished().answer(),
              std::optional<std::optional<std::string>>(std::in_place, std::nullopt));
    EXPECT_EQ(offers[2]->accepted().answer(), closed);

    // The second close does nothing: an offer made since stays unanswered.
    auto late = std::make_shared<OutgoingFile>();
    engine.transfer->registerOutgoing(late);
    engine.transfer->close();
    EXPECT_FALSE(late->accepted().isAnswered());
    EXPECT_TRUE(engine.takeSent().empty());
    EXPECT_TRUE(engine.takeStatuses().empty());
    EXPECT_TRUE(engine.transfer->isClosed());
}

TEST(FileTransfer, OfferIds)
{
    // randomFirstId stays in [1, 2^30) across 1000 draws, so it is never 0.
    for (int i = 0; i < 1000; ++i) {
        const std::uint32_t id = FileTransfer::randomFirstId();
        ASSERT_GE(id, 1u);
        ASSERT_LT(id, 1u << 30);
    }
    Engine engine;
    const auto first = engine.transfer->registerOutgoing(std::make_shared<OutgoingFile>());
    const auto second = engine.transfer->registerOutgoing(std::make_shared<OutgoingFile>());
    EXPECT_NE(first, 0u);
    // Later registrations count up by one from the first id.
    EXPECT_EQ(second, first + 1);
    // 12345 was never registered and is ignored; only the first offer is removed.
    engine.transfer->unregisterOutgoing({first, 12345});
    EXPECT_EQ(engine.transfer->outgoingFile(first), nullptr);
    EXPECT_NE(engine.transfer->outgoingFile(second), nullptr);
}

// Each open admits one new batch, which the first ask claims; later asks for the claimed batch
// pass. A batch with no open request gets kNotAsked. Once a batch has ended, its late files get
// kNoMore. In the two-request case, batch 1 claims the first open, ends, batch 2 claims the
// second, and batch 1 then gets kNoMore.
TEST(FileRequestWindow, Refusals)
{
    struct Step
    {
        enum
        {
            open,
            refused,
            ended,
            ask
        } what;
        std::uint32_t batch = 0;
        std::optional<std::string> refusal = std::nullopt;
    };
    const std::string notAsked = FileRequestWindow::kNotAsked;
    const std::string noMore = FileRequestWindow::kNoMore;
    const struct
    {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"no request", {{Step::ask, 1, notAsked}}},
        {"one request admits one batch, file by file",
         {{Step::open}, {Step::ask, 5}, {Step::ask, 5}, {Step::ask, 6, notAsked}}},
        {"a late file of an ended batch",
         {{Step::open}, {Step::ask, 5}, {Step::ended}, {Step::ask, 5, noMore}}},
        {"a refused request admits nothing",
         {{Step::open}, {Step::refused}, {Step::refused}, {Step::ask, 1, notAsked}}},
        {"two requests, two batches",
         {{Step::open},
          {Step::open},
          {Step::ask, 1},
          {Step::ended},
          {Step::ask, 2},
          {Step::ask, 1, noMore}}},
        {"batch 0 is a batch like any other", {{Step::open}, {Step::ask, 0}, {Step::ask, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileRequestWindow window;
        for (const auto& step : c.steps) {
            switch (step.what) {
                case Step::open:
                    window.open();
                    break;
                case Step::refused:
                    window.refused();
                    break;
                case Step::ended:
                    window.batchEnded();
                    break;
                case Step::ask:
                    EXPECT_EQ(window.refusal(step.batch), step.refusal) << "batch " << step.batch;
                    break;
            }
        }
        // Two refusals after one open must not drive the count of unanswered requests below zero.
        EXPECT_GE(window.unanswered(), 0);
    }
}

// A TransferFailure's text is passed through unchanged, library errors map to fixed sentences
// whether passed directly or as an exception_ptr, and any other exception, here an int, becomes
// Unknown error.
TEST(FileTransfer, ErrorTexts)
{
    EXPECT_EQ(FileTransfer::message(TransferFailure("x.txt got shorter while it was being sent.")),
              "x.txt got shorter while it was being sent.");
    EXPECT_EQ(FileTransfer::message(TollivaneError::closed()), "The connection was closed.");
    EXPECT_EQ(FileTransfer::message(std::make_exception_ptr(TollivaneError::timeout())),
              "The connection timed out.");
    EXPECT_EQ(FileTransfer::message(std::make_exception_ptr(42)), "Unknown error.");
}

// A path is removable only if it is an existing directory strictly below root, reached without a
// symlink; the root itself, a file, a missing path and paths outside root are not. a/../a resolves
// to a and counts.
TEST(MadeFolder, Removable)
{
    test::TempDir dir;
    const std::string root = dir.path().string() + "/";
    std::filesystem::create_directories(dir / "a" / "b");
    std::filesystem::create_directories(dir / "elsewhere" / "b");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "link");
    std::ofstream(dir / "file") << "x";

    const struct
    {
        std::string path;
        bool removable;
    } cases[] = {
        {root + "a", true},
        {root + "a/b", true},
        {root + "link", false},
        {root + "link/b", false},
        {root + "file", false},
        {root + "missing", false},
        {root.substr(0, root.size() - 1), false},
        {"/tmp", false},
        {root + "a/../a", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ((MadeFolder{c.path, root}.isRemovable()), c.removable);
    }
    // Empty components between or after slashes are not counted: a, b and c give 3.
    EXPECT_EQ((MadeFolder{"/a//b/c/", "/"}.depth()), 3u);
}

}  // namespace
}  // namespace kit

namespace kit {
namespace {

// The engine on a real viewer connection, with the host's side played by a
// second connection: replies and refusals travel over loopback TCP.
TEST(FileTransfer, TalksThroughAConnection)
{
    // The host end plays the other computer: its sends reach the viewer, which feeds each message
    // to handle, and replies come back to the host.
    test::SealedPair pair;
    test::TempDir folder;
    auto window = std::make_shared<FileRequestWindow>();
    FileTransfer::Options options;
    options.refusal = [window](std::uint32_t batch) { return window->refusal(batch); };
    auto transfer = FileTransfer::create(FileTransfer::linkTo(pair.viewer), folder.path(), options);
    auto offer = std::make_shared<OutgoingFile>();
    const std::uint32_t id = transfer->registerOutgoing(offer);
    auto receiveOne = [&] {
        auto message = pair.viewer->receive();
        ASSERT_TRUE(message.has_value());
        transfer->handle(*message);
    };

    pair.host->send(FileStart{77, 3, 10, 0, 1, "unasked.txt"});
    receiveOne();
    // An unrequested FileStart is refused over the connection with the not-asked text.
    EXPECT_EQ(pair.host->receive(),
              RawMessage::of(FileCancel{77, "This viewer did not ask for files."}));

    pair.host->send(FileAccept{id});
    pair.host->send(FileDone{id});
    receiveOne();
    receiveOne();
    EXPECT_TRUE(offer->accepted().isAnswered());
    EXPECT_TRUE(offer->finished().isAnswered());

    // A second link to the same connection reflects its state; with nothing queued it reports 0
    // bytes.
    const auto link = FileTransfer::linkTo(pair.viewer);
    EXPECT_FALSE(link.isClosed());
    EXPECT_EQ(link.queuedBytes(), 0);
    pair.viewer->close();
    EXPECT_TRUE(link.isClosed());
    // With the link closed a refusal sends nothing and does not fail.
    transfer->handle(RawMessage::of(FileStart{78, 4, 10, 0, 1, "late.txt"}));
    transfer->close();
}

}  // namespace
}  // namespace kit
