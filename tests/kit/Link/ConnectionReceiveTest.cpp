#include <chrono>
#include <future>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/Link/Connection.hpp"
#include "kit/Util/MonotonicClock.hpp"
#include "kit/Util/TollivaneError.hpp"

#include "tests/kit/Link/ConnectionTestSupport.hpp"

namespace kit {
namespace {

using namespace test;  // NOLINT(google-build-using-namespace)

// The sign-in's order of switches over two real connections: record 0 plain
// each way, then sealed; the viewer's record 1 arrives before the host has
// installed the key to open it and waits unread in the socket until then.
TEST(ConnectionReceiveTest, TwoConnectionsSignInAndTalkSealed)
{
    test::LoopbackPair pair;
    auto viewer = Connection::start(pair.takeClient(), Connection::Role::viewer);
    auto host = Connection::start(pair.takeServer(), Connection::Role::host);
    const SymmetricKey toHost = makeKey(1);
    const SymmetricKey toViewer = makeKey(2);

    host->send(kChallenge, pattern(300));
    EXPECT_EQ(viewer->receive(), (RawMessage{kChallenge, pattern(300)}));
    viewer->send(kHello, pattern(91));
    viewer->enableReceiveEncryption(toViewer);
    viewer->enableSendEncryption(toHost);
    viewer->send(kAuthRequest, pattern(8192, 1));

    EXPECT_EQ(host->receive(), (RawMessage{kHello, pattern(91)}));
    host->enableReceiveEncryption(toHost);
    host->enableSendEncryption(toViewer);
    EXPECT_EQ(host->receive(), (RawMessage{kAuthRequest, pattern(8192, 1)}));
    host->send(kAuthResult, {0});
    host->beginSession();
    EXPECT_EQ(viewer->receive(), (RawMessage{kAuthResult, {0}}));
    viewer->beginSession();

    // Session-sized records both ways.
    host->send(kFrame, pattern(8 * kMiB, 2));
    viewer->send(kKey, pattern(4 * kMiB, 3));
    viewer->send(kPing, {});
    EXPECT_EQ(viewer->receive(), (RawMessage{kFrame, pattern(8 * kMiB, 2)}));
    EXPECT_EQ(host->receive(), (RawMessage{kKey, pattern(4 * kMiB, 3)}));
    EXPECT_EQ(host->receive(), (RawMessage{kPing, {}}));

    ASSERT_TRUE(viewer->remote() && host->remote() && viewer->localAddress() &&
                host->localAddress());
    EXPECT_EQ(viewer->remote()->address, *host->localAddress());
    EXPECT_EQ(host->remote()->address, *viewer->localAddress());
    viewer->close();
    EXPECT_EQ(host->receive(), std::nullopt);
    host->close();
}

// Each case: the peer announces a payload length in record 0, 1 or 2. Lengths
// within the limit are read whole; one over it fails before any of the body
// is read (the peer never sends one, so a reader waiting for it would hang).
TEST(ConnectionReceiveTest, RecordLengthsAreCheckedAgainstTheirLimitBeforeReading)
{
    struct Case
    {
        const char* name;
        Connection::Role role;
        int record;
        std::uint32_t length;
        bool fits;
    };
    const Case cases[] = {
        {"record 0 at 8192", Connection::Role::host, 0, 8192, true},
        {"record 0 at 8193", Connection::Role::viewer, 0, 8193, false},
        {"record 1 at 8192", Connection::Role::viewer, 1, 8192, true},
        {"record 1 at 8193", Connection::Role::host, 1, 8193, false},
        {"host, record 2 at 4 MiB", Connection::Role::host, 2, 4194304, true},
        {"host, record 2 at 4 MiB + 1", Connection::Role::host, 2, 4194305, false},
        {"viewer, record 2 at 64 MiB", Connection::Role::viewer, 2, 67108864, true},
        {"viewer, record 2 at 64 MiB + 1", Connection::Role::viewer, 2, 67108865, false},
        {"FF FF FF FF in record 0", Connection::Role::host, 0, 0xFFFFFFFF, false},
        {"FF FF FF FF in a session record", Connection::Role::viewer, 2, 0xFFFFFFFF, false},
        {"top bit set in a session record", Connection::Role::viewer, 3, 0x80000000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(c.role);
        const SymmetricKey key = makeKey(5);
        peer.connection->enableReceiveEncryption(key);
        peer.connection->beginSession();
        // Every record is made before the first is written: once the reader
        // waits for the last one's header, nothing slow (a 64 MiB pattern on
        // a loaded machine) stands between it and the bytes.
        std::vector<Bytes> earlier;
        for (int i = 0; i < c.record; ++i) {
            earlier.push_back(peer.record(kPing, {static_cast<std::uint8_t>(i)}));
            if (!peer.sealer) {
                peer.sealer.emplace(key);
            }
        }
        const Bytes payload = c.fits ? pattern(c.length) : Bytes{};
        const Bytes last = c.fits ? peer.record(kFrame, payload)
                                  : Bytes{kFrame, static_cast<std::uint8_t>(c.length),
                                          static_cast<std::uint8_t>(c.length >> 8),
                                          static_cast<std::uint8_t>(c.length >> 16),
                                          static_cast<std::uint8_t>(c.length >> 24)};
        for (const Bytes& record : earlier) {
            peer.write(record);
        }
        for (int i = 0; i < c.record; ++i) {
            EXPECT_EQ(peer.connection->receive(),
                      (RawMessage{kPing, {static_cast<std::uint8_t>(i)}}));
        }
        peer.write(last);
        if (c.fits) {
            EXPECT_EQ(peer.connection->receive(), (RawMessage{kFrame, payload}));
            continue;
        }
        EXPECT_EQ(receiveError(*peer.connection),
                  TollivaneError::protocolViolation("message too large"));
        EXPECT_TRUE(peer.connection->isClosed());
    }
}

// The reader stops while more than 7 messages or 8 MiB wait in the inbox;
// what the peer sends next stays in the socket until a receive makes room.
TEST(ConnectionReceiveTest, AFullInboxStopsTheReader)
{
    struct Case
    {
        const char* name;
        std::vector<std::size_t> held;  // payloads the inbox takes before it is full
    };
    const Case cases[] = {
        {"8 messages", std::vector<std::size_t>(8, 100)},
        {"8 MiB", {10, 10, 4 * kMiB, 4 * kMiB}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(Connection::Role::host);
        const SymmetricKey key = makeKey(6);
        peer.connection->enableReceiveEncryption(key);
        peer.connection->beginSession();
        for (std::size_t i = 0; i < c.held.size(); ++i) {
            peer.writeRecord(kKey, pattern(c.held[i], static_cast<std::uint8_t>(i)));
            if (!peer.sealer) {
                peer.sealer.emplace(key);
            }
        }
        // The reader takes ahead only what is in the socket with the records
        // it reads; once it has every held record, it reads no more.
        const int connectionFd = peer.pair.clientFd();
        ASSERT_TRUE(eventually([&] { return unreadBytes(connectionFd) == 0; }));
        const Bytes next = peer.record(kPing, {42});
        peer.write(next);
        peer.pair.shutdownServerWrite();

        ASSERT_TRUE(eventually([&] { return unreadBytes(connectionFd) == int(next.size()); }));
        EXPECT_FALSE(peer.connection->peerGone());

        // One receive lets the reader take the last record and the end.
        EXPECT_EQ(peer.connection->receive(), (RawMessage{kKey, pattern(c.held[0], 0)}));
        for (std::size_t i = 1; i < c.held.size(); ++i) {
            EXPECT_EQ(peer.connection->receive(),
                      (RawMessage{kKey, pattern(c.held[i], static_cast<std::uint8_t>(i))}));
        }
        EXPECT_EQ(peer.connection->receive(), (RawMessage{kPing, {42}}));
        EXPECT_EQ(peer.connection->receive(), std::nullopt);
        EXPECT_TRUE(peer.connection->peerGone());
    }
}

TEST(ConnectionReceiveTest, TheEndOfTheStreamIsCleanOnlyBetweenRecords)
{
    struct Case
    {
        const char* name;
        std::size_t keep;  // bytes of the second record sent before the end
        std::optional<TollivaneError> error;
    };
    // The second record: 5 header bytes and a sealed body of 10 + 16 bytes.
    const Case cases[] = {
        {"between records", 0, std::nullopt},
        {"inside the header", 3, TollivaneError::cutShort()},
        {"before the body", 5, TollivaneError::cutShort()},
        {"inside the body", 20, TollivaneError::cutShort()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawPeer peer(Connection::Role::viewer);
        const SymmetricKey key = makeKey(3);
        peer.connection->enableReceiveEncryption(key);
        peer.writeRecord(kChallenge, {1, 2});
        peer.sealer.emplace(key);
        const Bytes second = peer.record(kAuthResult, pattern(10));
        peer.write(ByteView(second).first(c.keep));
        peer.pair.closeServer();

        // What was read before the end is still handed out first.
        EXPECT_EQ(peer.connection->receive(), (RawMessage{kChallenge, {1, 2}}));
        if (c.error) {
            EXPECT_EQ(receiveError(*peer.connection), *c.error);
        } else {
            EXPECT_EQ(peer.connection->receive(), std::nullopt);
            EXPECT_EQ(peer.connection->receive(), std::nullopt);
        }
    }
}

TEST(ConnectionReceiveTest, OwnCloseEndsAWaitingReceiveWithNothing)
{
    RawPeer peer(Connection::Role::viewer);
    auto waiting = std::async(std::launch::async, [&] { return peer.connection->receive(); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    peer.connection->close();
    EXPECT_EQ(waiting.get(), std::nullopt);
}

TEST(ConnectionReceiveTest, StoppingTheReceiverCancelsAndClosesTheConnection)
{
    RawPeer peer(Connection::Role::viewer);
    std::stop_source stop;
    auto waiting = std::async(std::launch::async, [&] {
        try {
            peer.connection->receive(stop.get_token());
        } catch (const TollivaneError& e) {
            return e;
        }
        return TollivaneError::closed();
    });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    stop.request_stop();
    EXPECT_EQ(waiting.get(), TollivaneError::cancelled());
    EXPECT_TRUE(peer.connection->isClosed());
    EXPECT_EQ(peer.connection->closeReason(), "Cancelled");
    EXPECT_EQ(peer.connection->receive(), std::nullopt);
    // The peer sees the end of the stream.
    EXPECT_TRUE(test::LoopbackPair::readToEnd(peer.fd()).empty());
}

TEST(ConnectionReceiveTest, ARecordThatFailsToOpenEndsTheConnection)
{
    RawPeer peer(Connection::Role::host);
    const SymmetricKey key = makeKey(7);
    peer.connection->enableReceiveEncryption(key);
    peer.writeRecord(kHello, {1});
    peer.sealer.emplace(makeKey(8));  // not the key the connection opens with
    peer.writeRecord(kAuthRequest, {2});
    EXPECT_EQ(peer.connection->receive(), (RawMessage{kHello, {1}}));
    EXPECT_EQ(receiveError(*peer.connection),
              TollivaneError::protocolViolation("message failed authentication"));
}

// While draining, records are skipped by their announced length (plus the tag
// from record 1 on): if a skip were off by a byte, the next header would be
// misread and the connection would fail instead of ending cleanly.
TEST(ConnectionReceiveTest, DrainingSkipsRecordsWithoutDeliveringThem)
{
    RawPeer peer(Connection::Role::host);
    peer.writeRecord(kHello, {1, 2, 3});
    // Held back at the gate of record 1: no receiving key yet.
    peer.sealer.emplace(makeKey(9));
    peer.writeRecord(kAuthRequest, pattern(10));  // 5 + 26 bytes
    peer.writeRecord(kPing, pattern(5));          // 5 + 21 bytes
    EXPECT_EQ(peer.connection->receive(), (RawMessage{kHello, {1, 2, 3}}));

    auto flushing = std::async(std::launch::async, [&] { peer.connection->flushAndClose("bye"); });
    // The half-close arrives after the skipped records; then the peer ends.
    EXPECT_TRUE(LoopbackPair::readToEnd(peer.fd()).empty());
    peer.pair.closeServer();
    flushing.get();
    EXPECT_EQ(peer.connection->receive(), std::nullopt);
}

// The time-out is set while the reader waits for record 1's key, outside any
// read, so the read of record 1 is the first to run under it.
TEST(ConnectionReceiveTest, ASilentPeerPastTheReceiveTimeOutEndsTheConnection)
{
    RawPeer peer(Connection::Role::viewer);
    peer.writeRecord(kHello, {});
    EXPECT_EQ(peer.connection->receive(), (RawMessage{kHello, {}}));
    peer.connection->setReceiveTimeout(0.05);
    peer.connection->enableReceiveEncryption(makeKey(3));
    EXPECT_EQ(receiveError(*peer.connection), TollivaneError::timeout());
    EXPECT_TRUE(peer.connection->isClosed());
}

// A receive with a deadline hands out what comes before it; once the
// deadline passes with nothing to take, the connection is closed and the
// receive returns nothing, as for a peer that hung up.
TEST(ConnectionReceiveTest, AReceiveWithADeadlineEndsTheConnectionWhenNothingCameByThen)
{
    auto clock = std::make_shared<ManualClock>();
    RawPeer peer(Connection::Role::viewer);
    auto& c = *peer.connection;

    auto first = std::async(std::launch::async, [&] { return c.receiveBefore(5, *clock); });
    ASSERT_TRUE(clock->awaitWaiters(1, test::kWaitBudget));
    peer.writeRecord(kHello, {1});
    EXPECT_EQ(first.get(), (RawMessage{kHello, {1}}));

    auto second = std::async(std::launch::async, [&] { return c.receiveBefore(5, *clock); });
    ASSERT_TRUE(clock->awaitWaiters(1, test::kWaitBudget));
    clock->advance(4.9);
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    EXPECT_FALSE(c.isClosed());
    clock->advance(0.2);
    EXPECT_EQ(second.get(), std::nullopt);
    EXPECT_TRUE(c.isClosed());
    EXPECT_EQ(c.closeReason(), std::nullopt);
}

}  // namespace
}  // namespace kit
