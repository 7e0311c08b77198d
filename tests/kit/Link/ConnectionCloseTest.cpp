#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Crypto/FrameHeader.hpp"
#include "kit/Link/CloseLimits.hpp"
#include "kit/Link/Connection.hpp"
#include "kit/Net/TCPSocket.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "tests/kit/Link/ConnectionTestSupport.hpp"
#include "tests/support/Util/ChildTest.hpp"
#include "tests/support/Util/WaitBudget.hpp"

namespace kit {
namespace {

using namespace test;  // NOLINT(google-build-using-namespace)

// The peer's socket buffers in these tests (the system doubles the figure):
// far below a large record, whatever the machine's tcp_rmem and tcp_wmem
// would let the kernel's tuning take.
constexpr int kPeerBuffers = 64 * 1024;
// Smaller still, for a peer that takes a record little by little.
constexpr int kSmallBuffers = 16 * 1024;
// What a viewer streams in the tests with a busy peer: file data in records
// of a file chunk's size, more than the test reads before it closes.
constexpr std::size_t kChunk = 256 * 1024;
constexpr int kChunksQueued = 8;

// How the stream from the connection ended, for a peer reading it.
enum class StreamEnd
{
    betweenRecords,
    insideARecord,
    reset,
    timedOut
};

const char* describe(StreamEnd end)
{
    switch (end) {
        case StreamEnd::betweenRecords:
            return "between records";
        case StreamEnd::insideARecord:
            return "inside a record";
        case StreamEnd::reset:
            return "reset";
        case StreamEnd::timedOut:
            return "timed out";
    }
    return "";
}

// A host that keeps sending while it reads what the connection writes, as
// a host streaming its screen does: a thread of its own writes records
// until the socket refuses them, so that bytes always lie unread at the
// connection's end when it closes. Reading is the caller's.
class BusyPeer
{
public:
    explicit BusyPeer(int fd) : m_fd(fd), m_sender([this] { sendUntilRefused(); }) {}
    ~BusyPeer()
    {
        endItsSide();
        m_sender.join();
    }
    BusyPeer(const BusyPeer&) = delete;
    BusyPeer& operator=(const BusyPeer&) = delete;

    // How the stream from the connection ended: after how many whole
    // records, how many of them were keys, and how.
    struct Ending
    {
        int records = 0;
        int keys = 0;
        StreamEnd end = StreamEnd::betweenRecords;
    };

    // Reads whole records until the stream ends; once `before` records have
    // come, `reached` is set (at the latest when the stream ends).
    Ending readToEnd(int before, std::promise<void>& reached)
    {
        int records = 0;
        int keys = 0;
        bool told = false;
        const auto tell = [&] {
            if (!told) {
                told = true;
                reached.set_value();
            }
        };
        StreamEnd end = StreamEnd::betweenRecords;
        while (true) {
            if (records >= before) {
                tell();
            }
            std::uint8_t header[FrameHeader::kSize];
            std::size_t got = 0;
            end = readUpTo(header, sizeof header, got);
            if (got < sizeof header) {
                if (got > 0 && end == StreamEnd::betweenRecords) {
                    end = StreamEnd::insideARecord;
                }
                break;
            }
            Bytes body(headerLength(ByteView(header, sizeof header)));
            end = readUpTo(body.data(), body.size(), got);
            if (got < body.size()) {
                if (end == StreamEnd::betweenRecords) {
                    end = StreamEnd::insideARecord;
                }
                break;
            }
            ++records;
            keys += header[0] == kKey ? 1 : 0;
        }
        tell();
        return {records, keys, end};
    }

    // Ends the host's side, as a host does once it has read the end; a send
    // that waits for room returns.
    void endItsSide() { ::shutdown(m_fd, SHUT_WR); }

private:
    // Reads up to `count` bytes into `into`, counting them in `got`; how the
    // stream ended when it did (betweenRecords: it did not, or cleanly).
    StreamEnd readUpTo(std::uint8_t* into, std::size_t count, std::size_t& got)
    {
        got = 0;
        while (got < count) {
            const ssize_t n = ::recv(m_fd, into + got, count - got, 0);
            if (n > 0) {
                got += static_cast<std::size_t>(n);
            } else if (n == 0) {
                return StreamEnd::betweenRecords;
            } else if (errno == ECONNRESET) {
                return StreamEnd::reset;
            } else if (errno != EINTR) {
                return StreamEnd::timedOut;
            }
        }
        return StreamEnd::betweenRecords;
    }

    void sendUntilRefused()
    {
        // Record 0 is read; the connection then waits for a key before
        // record 1, and the rest lies unread in its socket.
        const Bytes payload = pattern(1000);
        const auto header = FrameHeader::make(kPing, static_cast<std::int64_t>(payload.size()));
        Bytes record(header.begin(), header.end());
        record.insert(record.end(), payload.begin(), payload.end());
        try {
            while (true) {
                LoopbackPair::writeAll(m_fd, record);
            }
        } catch (const TollivaneError&) {
            // The socket refuses once either side has ended.
        }
    }

    const int m_fd;
    std::thread m_sender;
};

// Queues file data as a viewer sending a file does.
void streamFileData(Connection& connection)
{
    static const Bytes chunk = pattern(kChunk);
    for (int i = 0; i < kChunksQueued; ++i) {
        connection.sendBulk(kFileData, chunk);
    }
}

// The next record the connection wrote, or nothing when the stream ends
// before a whole one has come.
std::optional<RawMessage> wholeRecordOrEnd(RawPeer& peer)
{
    try {
        return peer.readRecord();
    } catch (const TollivaneError& e) {
        if (e.kind() != TollivaneError::Kind::closed) {
            throw;
        }
        return std::nullopt;
    }
}

// Waits until the writer is stuck inside a record the peer has begun to
// receive: some of it lies unread at the peer, and the kernel takes no more.
bool stuckInsideARecord(RawPeer& peer)
{
    return eventually([&] { return writerStuck(peer.pair.clientFd(), peer.fd()); });
}

// A peer that has stopped reading: the connection's writer is stuck inside
// a record of `size` bytes carried as `sendClass`, and a key waits behind
// it; the peer's socket has `buffers`. Null when the writer never got stuck.
std::unique_ptr<RawPeer> stalledPeer(const std::shared_ptr<ManualClock>& clock,
                                     SendClass sendClass = SendClass::ordinary,
                                     std::size_t size = 8 * kMiB, int buffers = kPeerBuffers)
{
    auto peer = std::make_unique<RawPeer>(Connection::Role::viewer, clock, buffers);
    peer->connection->send(kClipboard, pattern(size), sendClass);
    if (!stuckInsideARecord(*peer)) {
        return nullptr;
    }
    peer->connection->send(kKey, {1});
    return peer;
}

// The writer is stuck in the first record of a pass that also holds file
// data, and more file data and input wait behind that pass. The close lets
// the record finish as the peer reads on, drops every byte of file data,
// the rest of that pass's included, and the copied text not begun, writes
// the other input queued before it, in order, and then ends the stream;
// nothing sent after the close goes. The records are sealed, so the peer
// also finds no gap in their count. The clock stands still, so only the
// writer's own progress ends the stream.
TEST(ConnectionCloseTest, CloseWritesTheQueuedInputAndDropsTheFileDataAndTheCopiedTextNotBegun)
{
    auto clock = std::make_shared<ManualClock>();
    RawPeer peer(Connection::Role::viewer, clock, kPeerBuffers);
    auto& c = *peer.connection;
    c.enableSendEncryption(makeKey(5));
    peer.opener.emplace(makeKey(5));
    c.send(kClipboard, pattern(8 * kMiB, 1), SendClass::allOrNothing);
    ASSERT_TRUE(stuckInsideARecord(peer));
    // The next pass: one control record, then file data.
    c.send(kClipboard, pattern(8 * kMiB, 2), SendClass::allOrNothing);
    c.sendBulk(kFileData, {1, 2, 3});
    EXPECT_EQ(peer.readRecord(), (RawMessage{kClipboard, pattern(8 * kMiB, 1)}));
    ASSERT_TRUE(stuckInsideARecord(peer));
    // Behind that pass.
    c.sendBulk(kFileData, pattern(kChunk));
    const std::vector<RawMessage> input = {
        {kKey, {1}}, {kClipboard, {4}}, {kMove, {2}}, {kKey, {3}}};
    for (const RawMessage& message : input) {
        c.send(message.type, message.payload,
               message.type == kClipboard ? SendClass::allOrNothing : SendClass::ordinary);
    }
    const std::vector<RawMessage> written = {{kKey, {1}}, {kMove, {2}}, {kKey, {3}}};

    auto closing = std::async(std::launch::async, [&] { c.close("bye"); });
    // Closed for its callers at once, while the record is still going out.
    ASSERT_TRUE(eventually([&] { return c.isClosed(); }));
    c.send(kKey, {5});
    c.sendBulk(kFileData, {6});

    const auto second = wholeRecordOrEnd(peer);
    ASSERT_TRUE(second) << "the stream ended inside the record";
    EXPECT_TRUE(*second == (RawMessage{kClipboard, pattern(8 * kMiB, 2)}));
    for (const RawMessage& expected : written) {
        EXPECT_EQ(wholeRecordOrEnd(peer), expected);
    }
    EXPECT_EQ(LoopbackPair::readToEnd(peer.fd()).size(), 0U);
    EXPECT_EQ(c.queuedByteCount(), 0);
    EXPECT_EQ(closing.wait_for(kWaitBudgetDuration), std::future_status::ready);
    EXPECT_EQ(c.closeReason(), "bye");
    // The peer ends its side on reading the end, and the connection goes.
    peer.pair.shutdownServerWrite();
    EXPECT_TRUE(Connection::awaitAllThreadsEnded(kWaitBudget));
}

// A failure is no close by the owner: what is queued, input included, is
// dropped, and the stream is cut at once inside the record being written,
// with the clock standing still.
TEST(ConnectionCloseTest, AFailureDropsEverythingQueuedAndCutsTheStreamAtOnce)
{
    struct Case
    {
        const char* name;
        void (*fail)(RawPeer& peer);
        TollivaneError error;
    };
    const Case cases[] = {
        {"a record over its size limit",
         [](RawPeer& peer) {
             const auto header = FrameHeader::make(kChallenge, 64 * kMiB);
             peer.write(header);
         },
         TollivaneError::protocolViolation("message too large")},
        {"the queues past 48 MiB",
         [](RawPeer& peer) { peer.connection->send(kClipboard, Bytes(48 * kMiB)); },
         TollivaneError::tooSlow()},
    };
    for (const Case& f : cases) {
        SCOPED_TRACE(f.name);
        const auto peer = stalledPeer(std::make_shared<ManualClock>());
        ASSERT_NE(peer, nullptr);
        auto& c = *peer->connection;

        f.fail(*peer);
        EXPECT_EQ(receiveError(c), f.error);
        EXPECT_EQ(c.queuedByteCount(), 0);
        EXPECT_LT(LoopbackPair::readToEnd(peer->fd()).size(), 5 + 8 * kMiB);
        EXPECT_TRUE(Connection::awaitAllThreadsEnded(kWaitBudget));
    }
}

// How long the close waits for a peer on `connection`'s line that takes
// nothing: three of the kernel's retransmission time-outs on loopback.
double stallOf(Connection& connection)
{
    return CloseLimits::stallSecondsFor(connection.socket()->info());
}

// A peer that stopped reading holds nobody: close() returns at once on a
// clock that stands still, and the stream ends once the peer has taken
// nothing for three of the line's retransmission time-outs (0.6 s on
// loopback) on the connection's clock, and not sooner, inside the record
// then, as nothing else can end it.
TEST(ConnectionCloseTest, CloseReturnsAtOnceAndTheWriterEndsTheStreamByItsDeadline)
{
    ASSERT_TRUE(Connection::awaitAllThreadsEnded(kWaitBudget));
    auto clock = std::make_shared<ManualClock>();
    // The key waiting behind the record does not put the deadline off.
    const auto peer = stalledPeer(clock);
    ASSERT_NE(peer, nullptr);
    auto& c = *peer->connection;

    auto closing = std::async(std::launch::async, [&] { c.close(); });
    const bool returned = closing.wait_for(kWaitBudgetDuration) == std::future_status::ready;
    EXPECT_TRUE(returned) << "close() waited for the writer";
    // It returned while the writer was still stuck, not once the writer had
    // given up.
    EXPECT_TRUE(writerWaitingForRoom());
    const double stall = stallOf(c);
    EXPECT_GE(stall, 3 * CloseLimits::kLeastTimeout);
    if (!returned) {
        clock->advance(stall);
    }
    ASSERT_TRUE(clock->awaitWaiters(1));
    // Within a few milliseconds: the closer reads the line's time-out anew
    // at each look.
    clock->advance(stall - 0.02);
    EXPECT_TRUE(writerWaitingForRoom());
    EXPECT_FALSE(Connection::awaitAllThreadsEnded(0));
    clock->advance(0.04);
    EXPECT_TRUE(Connection::awaitAllThreadsEnded(kWaitBudget));

    const Bytes cut = LoopbackPair::readToEnd(peer->fd());
    EXPECT_GT(cut.size(), 0U);
    EXPECT_LT(cut.size(), 5 + 8 * kMiB);
    // A later close does not wait again.
    c.close();
}

// A peer that takes bytes, however slowly, keeps the close going: the record
// being written finishes as long as the peer takes some of it within each
// stall, but not past the close's limit: kMostSeconds
// after the close for a key or file record, kTextMostSeconds for a copied
// text, which goes on while the peer takes it.
TEST(ConnectionCloseTest, APeerThatKeepsTakingBytesIsCutOnlyAtTheClosesLimit)
{
    struct Case
    {
        const char* name;
        SendClass sendClass;
        // Far more than the peer takes before the limit.
        std::size_t size;
        double limit;
    };
    const Case cases[] = {
        {"a key or file record", SendClass::ordinary, 8 * kMiB, CloseLimits::kMostSeconds},
        {"a copied text", SendClass::allOrNothing, 24 * kMiB, CloseLimits::kTextMostSeconds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Connection::awaitAllThreadsEnded(kWaitBudget));
        auto clock = std::make_shared<ManualClock>();
        const auto peer = stalledPeer(clock, c.sendClass, c.size, kSmallBuffers);
        ASSERT_NE(peer, nullptr);
        auto& connection = *peer->connection;
        // Only the close's limit ends the write: the socket's send time-out,
        // in real seconds, would end it too.
        connection.socket()->setSendTimeout(0);
        connection.close();
        ASSERT_TRUE(clock->awaitWaiters(1));

        const double step = 0.8 * CloseLimits::kStallSeconds;
        // The peer takes a little of the record each step, and the kernel
        // hears of it: twice what its small buffers hold, so the kernel sends
        // more during the step whatever window it advertises (of an 8 MiB
        // record, 0.7 MiB in 4.5 s; of a 24 MiB one, 19 MiB in two minutes).
        // A cut shows as the record's end before its last byte.
        Bytes sink(4 * kSmallBuffers);
        const auto take = [&] {
            for (std::size_t got = 0; got < sink.size();) {
                const ssize_t n = ::recv(peer->fd(), sink.data() + got, sink.size() - got, 0);
                if (n <= 0) {
                    return false;
                }
                got += static_cast<std::size_t>(n);
            }
            return true;
        };
        double passed = 0;
        while (passed + step < c.limit) {
            const auto before = connection.socket()->acknowledged();
            ASSERT_TRUE(take()) << "cut after " << passed << " s";
            ASSERT_TRUE(eventually([&] { return connection.socket()->acknowledged() != before; }))
                << "after " << passed << " s";
            clock->advance(step);
            passed += step;
        }
        // A cut would end all three threads at once.
        ASSERT_FALSE(Connection::awaitAllThreadsEnded(0.1)) << "cut after " << passed << " s";
        ASSERT_TRUE(take());
        clock->advance(c.limit - passed);
        EXPECT_TRUE(Connection::awaitAllThreadsEnded(kWaitBudget));
        const Bytes cut = LoopbackPair::readToEnd(peer->fd());
        EXPECT_LT(cut.size(), c.size);
    }
}

// A write that fails on its own after the close (here the socket's send
// time-out, shortened, running out while the peer reads nothing) ends the
// close at once: the socket is shut down, so the reader stops draining and
// the peer reads the end, although the close's own limits, on a clock that
// stands still, never pass.
TEST(ConnectionCloseTest, AWriteThatFailsAfterTheCloseStillEndsTheStream)
{
    ASSERT_TRUE(Connection::awaitAllThreadsEnded(kWaitBudget));
    auto clock = std::make_shared<ManualClock>();
    RawPeer peer(Connection::Role::viewer, clock, kPeerBuffers);
    auto& c = *peer.connection;
    c.socket()->setSendTimeout(1);
    c.send(kClipboard, pattern(8 * kMiB));
    ASSERT_TRUE(stuckInsideARecord(peer));
    c.send(kKey, {1});
    c.close();

    EXPECT_TRUE(Connection::awaitAllThreadsEnded(kWaitBudget)) << "the reader drains on";
    EXPECT_LT(LoopbackPair::readToEnd(peer.fd()).size(), 8 * kMiB);
}

// Quitting closes every session and then waits once: the closes return at
// once, and one stall ends all the stalled streams together, rather than one
// after another.
TEST(ConnectionCloseTest, QuittingWithStalledSessionsWaitsOneDeadline)
{
    ASSERT_TRUE(Connection::awaitAllThreadsEnded(kWaitBudget));
    constexpr int kSessions = 3;
    auto clock = std::make_shared<ManualClock>();
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < kSessions; ++i) {
        peers.push_back(stalledPeer(clock));
        ASSERT_NE(peers.back(), nullptr);
    }

    auto closing = std::async(std::launch::async, [&] {
        for (const auto& peer : peers) {
            peer->connection->close("Tollivane quitting");
        }
    });
    const bool returned = closing.wait_for(kWaitBudgetDuration) == std::future_status::ready;
    EXPECT_TRUE(returned) << "a close waited for its writer";
    EXPECT_EQ(writersWaitingForRoom(), kSessions);
    double stall = 0;
    for (const auto& peer : peers) {
        stall = std::max(stall, stallOf(*peer->connection));
    }
    if (!returned) {
        clock->advance(kSessions * stall);
    }
    ASSERT_TRUE(clock->awaitWaiters(kSessions));
    clock->advance(stall + 0.02);
    EXPECT_TRUE(Connection::awaitAllThreadsEnded(kWaitBudget));
    for (const auto& peer : peers) {
        const Bytes cut = LoopbackPair::readToEnd(peer->fd());
        EXPECT_LT(cut.size(), 5 + 8 * kMiB);
    }
}

// The failure this guards against came in a few quits in a hundred: a
// socket closed while the peer's bytes lay unread in it was reset, and what
// was still queued, the stream's end included, was dropped. Each round
// closes while the host keeps sending and reading, after a different number
// of records, with a key release queued just before: the host reads it
// before the end, whatever file data was queued.
TEST(ConnectionCloseTest, APeerThatKeepsSendingReadsTheEndBetweenRecords)
{
    constexpr int kRounds = 100;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        LoopbackPair pair(kPeerBuffers);
        const auto connection = Connection::start(pair.takeClient(), Connection::Role::viewer);
        BusyPeer peer(pair.serverFd());
        streamFileData(*connection);
        std::promise<void> reached;
        auto reading =
            std::async(std::launch::async, [&] { return peer.readToEnd(round % 4, reached); });
        reached.get_future().wait();
        connection->send(kKey, {1});
        connection->close();
        const auto ending = reading.get();
        peer.endItsSide();
        ASSERT_EQ(ending.end, StreamEnd::betweenRecords)
            << "ended " << describe(ending.end) << " after " << ending.records << " records";
        EXPECT_EQ(ending.keys, 1) << "after " << ending.records << " records";
        EXPECT_TRUE(Connection::awaitAllThreadsEnded(kWaitBudget));
    }
}

// The child of the next test: a viewer-side connection over descriptor 3
// that streams file data and, once descriptor 4 gives a byte, quits as the
// program does: lets go of a key, closes, waits once for the connections'
// ends, and exits.
TEST(ConnectionQuitChild, DISABLED_StreamsThenQuits)
{
    if (!ChildTest::isChild()) {
        return;
    }
    const auto connection =
        Connection::start(std::make_shared<TCPSocket>(3), Connection::Role::viewer);
    streamFileData(*connection);
    char byte = 0;
    (void)!::read(4, &byte, 1);
    connection->send(kKey, {1});
    connection->close("Tollivane quitting");
    const bool ended = Connection::awaitAllThreadsEnded(Connection::kQuitSeconds);
    std::_Exit(ended ? 0 : 3);
}

// The same as a whole process that quits and exits while the host keeps
// sending: the host still reads the key release, and then the end between
// two records.
TEST(ConnectionCloseTest, QuittingEndsTheStreamBetweenRecordsBeforeTheProcessExits)
{
    constexpr int kRounds = 60;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        LoopbackPair pair(kPeerBuffers);
        int trigger[2];
        ASSERT_EQ(::pipe2(trigger, O_CLOEXEC), 0);
        const pid_t child = ChildTest::start("ConnectionQuitChild.DISABLED_StreamsThenQuits",
                                             {pair.clientFd(), trigger[0]});
        pair.closeClient();
        ::close(trigger[0]);
        ASSERT_GT(child, 0);
        BusyPeer::Ending outcome;
        {
            BusyPeer peer(pair.serverFd());
            std::promise<void> reached;
            auto reading = std::async(std::launch::async,
                                      [&] { return peer.readToEnd(1 + round % 3, reached); });
            reached.get_future().wait();
            (void)!::write(trigger[1], "q", 1);
            outcome = reading.get();
        }
        ::close(trigger[1]);
        const int status = ChildTest::wait(child);
        ASSERT_EQ(outcome.end, StreamEnd::betweenRecords)
            << "ended " << describe(outcome.end) << " after " << outcome.records << " records";
        EXPECT_EQ(outcome.keys, 1) << "after " << outcome.records << " records";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
}

}  // namespace
}  // namespace kit
