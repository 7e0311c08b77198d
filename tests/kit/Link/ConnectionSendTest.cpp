#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Link/Connection.hpp"
#include "kit/Link/PassWriter.hpp"
#include "kit/Net/TCPSocket.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "tests/kit/Link/ConnectionTestSupport.hpp"

namespace kit {
namespace {

using namespace test;  // NOLINT(google-build-using-namespace)

// What the peer reads after the first record is one writer pass: the first
// message is too large for the socket buffers, so the writer is stuck in it
// while the rest is queued, and all of the rest goes out in the next pass.
TEST(ConnectionSendTest, OnePassKeepsPlainBeforeTheSwitchAndCollapsesMoves)
{
    RawPeer peer(Connection::Role::viewer);
    const SymmetricKey key = makeKey(1);
    auto& c = *peer.connection;

    c.send(kClipboard, pattern(8 * kMiB));
    // Bytes reach the peer once the writer has taken its first pass.
    ASSERT_TRUE(eventually([&] { return unreadBytes(peer.fd()) > 0; }));
    c.send(kHello, {1, 2, 3});
    c.enableSendEncryption(key);
    c.sendBulk(kFileData, {7, 7});  // queued before the control messages below
    c.send(kMove, {1}, SendClass::latestOfARun);
    c.send(kMove, {2}, SendClass::latestOfARun);
    c.send(kMove, {3}, SendClass::latestOfARun);
    c.send(kKey, {4});

    EXPECT_EQ(peer.readRecord(), (RawMessage{kClipboard, pattern(8 * kMiB)}));
    EXPECT_EQ(peer.readRecord(), (RawMessage{kHello, {1, 2, 3}}));
    peer.opener.emplace(key);
    EXPECT_EQ(peer.readRecord(), (RawMessage{kMove, {3}}));
    EXPECT_EQ(peer.readRecord(), (RawMessage{kKey, {4}}));
    EXPECT_EQ(peer.readRecord(), (RawMessage{kFileData, {7, 7}}));
    EXPECT_EQ(peer.opener->counter(), 3U);
}

// A message queued behind a long run of file data goes out right after the
// record being written, not behind everything the send buffer could hold:
// the kernel is given only a little unsent data at a time, so the rest waits
// in the bulk queue, which control messages overtake. The peer reads nothing
// until the writer is stuck, and its small receive buffer keeps little in
// flight.
TEST(ConnectionSendTest, AControlMessageOvertakesFileDataTheKernelHasNotSent)
{
    constexpr int kPeerBuffer = 64 * 1024;
    constexpr std::size_t kChunk = 256 * 1024;
    constexpr std::size_t kChunks = 16;
    RawPeer peer(Connection::Role::viewer);
    ::setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUF, &kPeerBuffer, sizeof kPeerBuffer);
    for (std::size_t i = 0; i < kChunks; ++i) {
        peer.connection->sendBulk(kFileData, pattern(kChunk, static_cast<std::uint8_t>(i)));
    }
    ASSERT_TRUE(
        eventually([&] { return writerWaitingForRoom() && !writable(peer.pair.clientFd()); }));
    peer.connection->send(kKey, {4});

    std::optional<std::size_t> keyAfter;
    for (std::size_t i = 0; i < kChunks;) {
        RawMessage record = peer.readRecord();
        if (record.type == kKey && !keyAfter) {
            keyAfter = i;
            continue;
        }
        ASSERT_EQ(record, (RawMessage{kFileData, pattern(kChunk, static_cast<std::uint8_t>(i))}))
            << "chunk " << i;
        ++i;
    }
    ASSERT_TRUE(keyAfter);
    // Ahead of it: the chunk being written and whole chunks that fit in the
    // peer's buffer (the kernel doubles the size asked for) and in the
    // unsent bytes this side's kernel may hold.
    EXPECT_LE(*keyAfter, (2 * kPeerBuffer + TCPSocket::kUnsentMark) / kChunk + 1);
}

// File data goes in records sized to the line: a chunk that may be split
// goes as several records of its type, each with its id, whose pieces join
// into the chunk; a key queued while the chunk goes out comes between two of
// its pieces, and the chunk goes on after it. On a new connection the line's
// rate is not known yet, so the pieces are small. Other bulk messages go
// whole.
TEST(ConnectionSendTest, AChunkGoesInPiecesThatInputCanComeBetween)
{
    const struct
    {
        double bytesPerSecond;
        std::size_t piece;
    } sizes[] = {
        {0, PassWriter::kSmallestBulkRecord},       // not known yet
        {25'000, PassWriter::kSmallestBulkRecord},  // 200 kbit/s
        {250'000, 6250},                            // 2 Mbit/s: 25 ms of it
        {-1, PassWriter::kSmallestBulkRecord},
        {std::numeric_limits<double>::quiet_NaN(), PassWriter::kSmallestBulkRecord},
    };
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.bytesPerSecond);
        EXPECT_EQ(PassWriter::bulkRecordFor(s.bytesPerSecond), s.piece);
    }
    EXPECT_GE(PassWriter::bulkRecordFor(10.5e6), 262140U);  // 84 Mbit/s: a chunk whole

    constexpr int kPeerBuffer = 64 * 1024;
    const Bytes id = {9, 8, 7, 6};
    Bytes chunk = id;
    const Bytes data = pattern(1024 * 1024, 3);
    chunk.insert(chunk.end(), data.begin(), data.end());
    RawPeer peer(Connection::Role::viewer);
    ::setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUF, &kPeerBuffer, sizeof kPeerBuffer);
    auto& c = *peer.connection;
    c.sendBulk(kFileData, chunk, id.size());
    c.sendBulk(kFileData, {1, 2, 3});
    // The peer reads nothing until its buffer is full and the writer waits.
    ASSERT_TRUE(eventually([&] { return !writable(peer.pair.clientFd()); }));
    c.send(kKey, {4});

    Bytes joined;
    std::size_t pieces = 0;
    std::optional<std::size_t> keyAfter;
    while (joined.size() < data.size()) {
        const RawMessage record = peer.readRecord();
        if (record.type == kKey) {
            keyAfter = joined.size();
            continue;
        }
        ASSERT_EQ(record.type, kFileData);
        ASSERT_GT(record.payload.size(), id.size());
        ASSERT_TRUE(std::equal(id.begin(), id.end(), record.payload.begin()));
        joined.insert(joined.end(), record.payload.begin() + 4, record.payload.end());
        ++pieces;
    }
    EXPECT_EQ(joined, data);
    EXPECT_GT(pieces, 2U);
    ASSERT_TRUE(keyAfter);
    EXPECT_GT(*keyAfter, 0U);
    EXPECT_LT(*keyAfter, data.size());
    EXPECT_EQ(peer.readRecord(), (RawMessage{kFileData, {1, 2, 3}}));
    // The writer settles its pass just after its last write.
    EXPECT_TRUE(eventually([&] { return c.queuedByteCount() == 0; }));
}

// The kernel holds about kUnsentSeconds of unsent data at the rate the peer
// takes it, never less than the socket's first mark: the mark grows while a
// fast peer reads everything and falls back once the peer takes little. A
// mark fixed by hand (the benchmarks' arms without the mark) stays as it is,
// and the rate is still measured, so file data still goes in records sized
// to the line.
TEST(ConnectionSendTest, TheUnsentMarkFollowsThePeersRate)
{
    RawPeer peer(Connection::Role::viewer);
    Connection& c = *peer.connection;
    TCPSocket& socket = *c.socket();
    EXPECT_EQ(socket.unsentMark(), TCPSocket::kUnsentMark);
    EXPECT_EQ(c.sendRate(), 0);
    // Keeps a few chunks of file data queued until the test ends. A closed
    // connection queues nothing, so its count would stay below the mark.
    std::atomic<bool> done = false;
    std::thread feeder([&] {
        const Bytes chunk = pattern(256 * 1024);
        while (!done && !c.isClosed()) {
            while (!done && !c.isClosed() &&
                   c.queuedBulkByteCount() < 4 * static_cast<std::int64_t>(kMiB)) {
                c.sendBulk(kFileData, chunk, 4);
            }
            c.waitForWriter(0.1);
        }
    });
    // Milliseconds the peer waits after each 8 KiB it reads.
    std::atomic<int> pause{0};
    std::thread reader([&] {
        std::vector<std::uint8_t> buffer(8 * 1024);
        while (!done && ::recv(peer.fd(), buffer.data(), buffer.size(), 0) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause.load()));
        }
    });
    const auto mark = [&] { return socket.unsentMark().value_or(0); };
    constexpr int kLarge = 128 * 1024;
    EXPECT_TRUE(eventually([&] { return mark() > kLarge; })) << mark();
    EXPECT_TRUE(eventually([&] { return c.sendRate() > kLarge / PassWriter::kUnsentSeconds; }));
    pause = 10;  // At most 0.8 MB/s.
    EXPECT_TRUE(eventually([&] { return mark() < 32 * 1024; })) << mark();
    EXPECT_TRUE(eventually([&] { return c.sendRate() < 2e6; }));
    c.fixUnsentMark(std::nullopt);
    pause = 0;
    EXPECT_TRUE(eventually([&] { return c.sendRate() > kLarge / PassWriter::kUnsentSeconds; }));
    EXPECT_EQ(socket.unsentMark(), std::nullopt);

    done = true;
    c.close();
    ::shutdown(peer.fd(), SHUT_RDWR);
    feeder.join();
    reader.join();
}

// A drop (a transfer's cancel) takes the file data it matches out of the
// bulk queue and the unwritten rest of the chunk being written, whose
// records written so far stay whole: what is queued after the drop follows
// them at once, and the data it does not match goes on whole. The peer reads
// nothing until the writer is stuck inside the first chunk.
TEST(ConnectionSendTest, ADropTakesQueuedFileDataAndTheRestOfTheChunkBeingWritten)
{
    constexpr int kPeerBuffer = 64 * 1024;
    constexpr std::uint8_t kCancel = codeOf(MessageType::fileCancel);
    const auto chunk = [](std::uint8_t id, std::uint8_t seed) {
        Bytes payload = {id, 0, 0, 0};
        const Bytes data = pattern(kMiB, seed);
        payload.insert(payload.end(), data.begin(), data.end());
        return payload;
    };
    RawPeer peer(Connection::Role::viewer);
    ::setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUF, &kPeerBuffer, sizeof kPeerBuffer);
    auto& c = *peer.connection;
    for (std::uint8_t i = 0; i < 4; ++i) {
        c.sendBulk(kFileData, chunk(1, i), 4);
    }
    c.sendBulk(kFileData, chunk(2, 9), 4);
    ASSERT_TRUE(eventually([&] { return !writable(peer.pair.clientFd()); }));
    c.dropBulk([](const RawMessage& message) {
        return message.type == kFileData && message.payload.at(0) == 1;
    });
    c.sendBulk(kCancel, {1, 0, 0, 0});

    Bytes first;
    Bytes second;
    bool cancelled = false;
    while (!cancelled) {
        const RawMessage record = peer.readRecord();
        if (record.type == kCancel) {
            EXPECT_FALSE(cancelled);
            cancelled = true;
            continue;
        }
        ASSERT_EQ(record.type, kFileData);
        ASSERT_GT(record.payload.size(), 4U);
        Bytes& joined = record.payload[0] == 1 ? first : second;
        ASSERT_FALSE(record.payload[0] == 1 && cancelled) << "file data after its cancel";
        joined.insert(joined.end(), record.payload.begin() + 4, record.payload.end());
    }
    // Only the start of the first chunk went, in whole records.
    const Bytes start = pattern(kMiB, 0);
    ASSERT_LT(first.size(), kMiB);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), start.begin()));
    EXPECT_EQ(second, pattern(kMiB, 9));
    // What was dropped is neither queued nor still to be written.
    EXPECT_TRUE(eventually([&] {
        const Connection::SplitBytes split = c.splitBytes();
        return c.queuedByteCount() == 0 && split.queued == split.written;
    }));
    EXPECT_EQ(c.splitBytes().written, first.size() + kMiB);
}

TEST(ConnectionSendTest, QueuesHoldAtMost48MiBThenTheConnectionFailsTooSlow)
{
    struct Case
    {
        const char* name;
        std::size_t payload;
        bool bulk;
        bool fails;
    };
    const Case cases[] = {
        {"exactly 48 MiB accounted", 48 * kMiB - 21, false, false},
        {"one byte more", 48 * kMiB - 20, false, true},
        {"one byte more on the bulk queue", 48 * kMiB - 20, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The peer reads nothing, so the writer cannot finish the pass.
        RawPeer peer(Connection::Role::viewer);
        auto& connection = *peer.connection;
        if (c.bulk) {
            connection.sendBulk(kFileData, Bytes(c.payload));
        } else {
            connection.send(kFileData, Bytes(c.payload));
        }
        EXPECT_EQ(connection.isClosed(), c.fails);
        if (!c.fails) {
            EXPECT_EQ(connection.queuedByteCount(), 48 * 1024 * 1024);
            continue;
        }
        EXPECT_EQ(connection.queuedByteCount(), 0);
        EXPECT_EQ(receiveError(connection), TollivaneError::tooSlow());
    }
}

TEST(ConnectionSendTest, ASecondKeySwitchInEitherDirectionFailsTheConnection)
{
    struct Case
    {
        const char* name;
        void (Connection::*enable)(const SymmetricKey&);
    };
    const Case cases[] = {
        {"sending", &Connection::enableSendEncryption},
        {"receiving", &Connection::enableReceiveEncryption},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(Connection::Role::host);
        auto& connection = *peer.connection;
        (connection.*c.enable)(makeKey(1));
        EXPECT_FALSE(connection.isClosed());
        (connection.*c.enable)(makeKey(2));
        EXPECT_TRUE(connection.isClosed());
        EXPECT_EQ(receiveError(connection), TollivaneError::protocolViolation("second key switch"));
    }
}

TEST(ConnectionSendTest, WaitForWriterUsesUpOnePassAndWakesOnClose)
{
    auto clock = std::make_shared<ManualClock>();
    RawPeer peer(Connection::Role::viewer, clock);
    auto& c = *peer.connection;

    // No pass yet: a zero time-out returns without one.
    c.waitForWriter(0);

    c.send(kKey, {1});
    EXPECT_EQ(peer.readRecord(), (RawMessage{kKey, {1}}));
    // That pass ended either before this call (and is used up by it) or
    // while it waits; both end the wait without the clock moving.
    c.waitForWriter(60);
    EXPECT_EQ(c.queuedByteCount(), 0);

    // Nothing left to write: this one waits for its time-out.
    auto timedOut = std::async(std::launch::async, [&] { c.waitForWriter(5); });
    ASSERT_TRUE(clock->awaitWaiters(1));
    EXPECT_EQ(timedOut.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    clock->advance(5);
    timedOut.get();

    // A close ends a wait at once.
    auto closing = std::async(std::launch::async, [&] { c.waitForWriter(1000); });
    ASSERT_TRUE(clock->awaitWaiters(1));
    c.close("done");
    closing.get();

    // Closed: close twice keeps the first reason; sending is dropped quietly.
    c.close("again");
    EXPECT_EQ(c.closeReason(), "done");
    c.send(kKey, {1});
    c.sendBulk(kFileData, {1});
    EXPECT_EQ(c.queuedByteCount(), 0);
    c.waitForWriter(1000);
}

// A written bulk payload comes back through bulkBuffer(): a stream of file
// chunks runs in the same buffer, which is handed out again only once its
// message has been written, and never to two messages at once.
TEST(ConnectionSendTest, WrittenBulkPayloadsComeBackForReuse)
{
    RawPeer peer(Connection::Role::viewer);
    auto& c = *peer.connection;
    constexpr std::size_t kChunk = 262144;
    const auto fill = [](Bytes& payload, std::uint8_t seed) {
        const Bytes bytes = pattern(payload.size(), seed);
        std::copy(bytes.begin(), bytes.end(), payload.begin());
    };

    for (std::uint8_t i = 0; i < 8; ++i) {
        const std::size_t size = i == 5 ? 100 : kChunk;
        Bytes payload = c.bulkBuffer(size);
        ASSERT_EQ(payload.size(), size);
        if (i > 0) {
            // The last message's buffer, its bytes as they were.
            EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 100), pattern(100, i - 1));
        }
        fill(payload, i);
        c.sendBulk(kFileData, std::move(payload));
        EXPECT_EQ(peer.readRecord(), (RawMessage{kFileData, pattern(size, i)}));
        // The pass that wrote it has ended: the buffer is back.
        c.waitForWriter(test::kWaitBudget);
    }

    // Several queued at once each get a buffer of their own.
    std::vector<Bytes> queued;
    for (std::uint8_t i = 0; i < 3; ++i) {
        queued.push_back(c.bulkBuffer(kChunk));
        fill(queued.back(), 20 + i);
    }
    EXPECT_NE(queued[0].data(), queued[1].data());
    EXPECT_NE(queued[1].data(), queued[2].data());
    EXPECT_NE(queued[0].data(), queued[2].data());
    for (auto& payload : queued) {
        c.sendBulk(kFileData, std::move(payload));
    }
    for (std::uint8_t i = 0; i < 3; ++i) {
        EXPECT_EQ(peer.readRecord(), (RawMessage{kFileData, pattern(kChunk, 20 + i)}));
    }
}

// The writer is held in a first record too large for the socket buffers
// while the rest is queued, so the rest goes out in one pass, control before
// bulk. The clock stands still: however slowly a loaded machine runs the
// writer and the peer, the flush waits for the queues and for the peer's end.
TEST(ConnectionSendTest, FlushAndCloseDeliversEverythingBeforeTheEndOfStream)
{
    auto clock = std::make_shared<ManualClock>();
    RawPeer peer(Connection::Role::host, clock);
    auto& c = *peer.connection;
    c.send(kClipboard, pattern(8 * kMiB));
    ASSERT_TRUE(eventually([&] { return unreadBytes(peer.fd()) > 0; }));
    c.sendBulk(kFileData, pattern(1000, 3));
    c.send(kKey, {9});

    auto flushing = std::async(std::launch::async, [&] { c.flushAndClose("Listener stopped"); });
    EXPECT_EQ(peer.readRecord(), (RawMessage{kClipboard, pattern(8 * kMiB)}));
    EXPECT_EQ(peer.readRecord(), (RawMessage{kKey, {9}}));
    EXPECT_EQ(peer.readRecord(), (RawMessage{kFileData, pattern(1000, 3)}));
    // Then the end of the stream.
    EXPECT_TRUE(LoopbackPair::readToEnd(peer.fd()).empty());

    // The peer ends its side: the reader ends and the close follows at once.
    peer.pair.closeServer();
    flushing.get();
    EXPECT_TRUE(c.isClosed());
    EXPECT_EQ(c.closeReason(), "Listener stopped");
}

TEST(ConnectionSendTest, FlushAndCloseGivesUpOnAPeerThatNeverReads)
{
    auto clock = std::make_shared<ManualClock>();
    RawPeer peer(Connection::Role::host, clock);
    auto& c = *peer.connection;
    // Far more than the socket buffers hold.
    c.send(kClipboard, Bytes(24 * kMiB));

    auto flushing = std::async(std::launch::async, [&] { c.flushAndClose("bye"); });
    ASSERT_TRUE(clock->awaitWaiters(1));
    clock->advance(1.4);
    EXPECT_EQ(flushing.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    EXPECT_FALSE(c.isClosed());
    EXPECT_GT(c.queuedByteCount(), 0);

    // After 1.5 s it half-closes; then it waits at most 1 s more for the peer.
    // Each step gives the flushing thread a long real moment to look at the
    // clock, so a loaded machine does not make the steps outrun it.
    clock->advance(0.1);
    int advances = 0;
    while (flushing.wait_for(std::chrono::milliseconds(250)) != std::future_status::ready) {
        ASSERT_LT(++advances, 200);
        clock->advance(0.1);
    }
    EXPECT_LE(advances, 11);
    flushing.get();
    EXPECT_TRUE(c.isClosed());
    EXPECT_EQ(c.closeReason(), "bye");
}

}  // namespace
}  // namespace kit
